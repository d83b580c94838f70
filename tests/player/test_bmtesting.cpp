// The testing control playing simulation files made with simbuild: one
// event per attempt, restarts, and the cannot-show state for bad files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Prefix.h"
#include "QtTestEnvironment.h"
#include "controls/bmtest_TLB.h"
#include "simulation/Simulation.h"

namespace fs = std::filesystem;
using namespace kestrel::player;

namespace {

using Log = std::vector<std::string>;

std::string Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const fs::path &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The simulation every test plays: click the dark box, then type a text.
const char kDescription[] =
    "[Simulation]\r\n"
    "Version=1\r\n"
    "Title=Save the report\r\n"
    "Frames=2\r\n"
    "\r\n"
    "[Frame1]\r\n"
    "Picture=pictures/shot1.png\r\n"
    "Action=click\r\n"
    "Region=50,40,60,30\r\n"
    "\r\n"
    "[Frame2]\r\n"
    "Picture=pictures/shot2.bmp\r\n"
    "Action=type\r\n"
    "Region=20,20,120,24\r\n"
    "Text=Caf\xE9 report\r\n";

class TestingControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("kestrel-bmt-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "pictures");
    QImage first(200, 100, QImage::Format_RGB32);
    first.fill(QColor(200, 220, 255));
    QPainter(&first).fillRect(50, 40, 60, 30, Qt::darkBlue);
    ASSERT_TRUE(first.save(QString::fromStdString((dir_ / "pictures/shot1.png").string())));
    QImage second(200, 100, QImage::Format_RGB32);
    second.fill(QColor(220, 255, 220));
    ASSERT_TRUE(second.save(QString::fromStdString((dir_ / "pictures/shot2.bmp").string())));
    Spit(dir_ / "save.txt", kDescription);
    ASSERT_EQ(SimBuild("save.txt", "save.sim"), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static int SimBuild(const std::string &description, const std::string &output) {
    const std::string command = std::string("'") + SIMBUILD_PATH + "' '" + (dir_ / description).string() +
                                "' '" + (dir_ / output).string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void SetUp() override {
    control_ = std::make_unique<TBmTesting>();
    control_->setGeometry(10, 84, 619, 325);
    control_->show();
    control_->OnCorrect = [this](QObject *sender) {
      EXPECT_EQ(sender, control_.get());
      log_.push_back("correct");
    };
    control_->OnIncorrect = [this](QObject *, int32_t frame) {
      log_.push_back("incorrect " + std::to_string(frame));
    };
    control_->OnIncorrectFileType = [this](QObject *, int32_t cont, int32_t type) {
      EXPECT_EQ(cont, 0);
      log_.push_back("filetype " + std::to_string(type));
    };
    control_->OnIncorrectVersion = [this](QObject *, int32_t cont, int32_t version) {
      EXPECT_EQ(cont, 0);
      log_.push_back("version " + std::to_string(version));
    };
    Settle();
  }

  Log Settle() {
    QApplication::processEvents();
    QApplication::processEvents();
    Log out;
    out.swap(log_);
    return out;
  }

  void Open(const fs::path &path) {
    control_->SetFileName(path.string());
    control_->SetQuestionType(3);
  }

  void ClickPicture(int x, int y) {
    QTest::mouseClick(control_.get(), Qt::LeftButton, {}, control_->WidgetPoint(x, y));
  }

  void Type(const QString &text) {
    QLineEdit *field = control_->TextField();
    ASSERT_TRUE(field->isVisible());
    field->clear();
    // Key events carry the characters, accented ones included, as a
    // keyboard would deliver them.
    for (QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(field, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(field, &release);
    }
    QTest::keyClick(field, Qt::Key_Return);
  }

  static const QString kRightText;
  static fs::path dir_;
  std::unique_ptr<TBmTesting> control_;
  Log log_;
};

const QString TestingControlTest::kRightText = QString::fromLatin1("Caf\xE9 report");
fs::path TestingControlTest::dir_;

TEST_F(TestingControlTest, RightAttemptFiresOnCorrectOnce) {
  // At the player's size the picture is centred; smaller, it is scaled down.
  for (QSize size : {QSize(619, 325), QSize(100, 50)}) {
    SCOPED_TRACE(size.width());
    control_->resize(size);
    Open(dir_ / "save.sim");
    ASSERT_EQ(control_->CurrentState(), TBmTesting::State::Running) << control_->LoadError();
    EXPECT_EQ(control_->FrameCount(), 2);
    EXPECT_TRUE(control_->rect().contains(control_->PictureRect()));

    ClickPicture(80, 55);
    EXPECT_EQ(control_->CurrentFrame(), 1);
    Type(QString("  ") + kRightText + " ");
    EXPECT_TRUE(log_.empty()) << "the event must wait until the control's handler has returned";
    EXPECT_EQ(control_->CurrentState(), TBmTesting::State::Done);
    // What was typed stays in the box, which takes nothing more.
    QLineEdit *field = control_->TextField();
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QString("  ") + kRightText + " ");
    EXPECT_TRUE(field->isReadOnly());
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QString("  ") + kRightText + " ");

    // Done: further input, even before the event has arrived, is no attempt.
    ClickPicture(10, 10);
    ClickPicture(80, 55);
    EXPECT_EQ(Settle(), Log{"correct"});
    ClickPicture(10, 10);
    EXPECT_EQ(Settle(), Log{});
  }
}

TEST_F(TestingControlTest, WrongAttemptsFireOnIncorrectWithTheFrame) {
  Open(dir_ / "save.sim");
  ClickPicture(10, 10);
  EXPECT_EQ(Settle(), Log{"incorrect 0"});
  EXPECT_EQ(control_->CurrentFrame(), 0) << "the simulation stays for another attempt";
  ClickPicture(110, 55);  // just right of the box
  EXPECT_EQ(Settle(), Log{"incorrect 0"});

  // A right-button click is no attempt.
  QTest::mouseClick(control_.get(), Qt::RightButton, {}, control_->WidgetPoint(10, 10));
  EXPECT_EQ(Settle(), Log{});

  ClickPicture(50, 40);  // the box's corner counts
  EXPECT_EQ(control_->CurrentFrame(), 1);
  EXPECT_EQ(Settle(), Log{});
  Type("Cafe report");
  EXPECT_EQ(Settle(), Log{"incorrect 1"});
  // Clicks on a type frame are not attempts; the text is.
  ClickPicture(5, 5);
  EXPECT_EQ(Settle(), Log{});
  Type(kRightText);
  EXPECT_EQ(Settle(), Log{"correct"});
}

TEST_F(TestingControlTest, SettingTheFileNameAgainStartsOver) {
  Open(dir_ / "save.sim");
  ClickPicture(80, 55);
  ASSERT_EQ(control_->CurrentFrame(), 1);
  Open(dir_ / "save.sim");
  EXPECT_EQ(control_->CurrentFrame(), 0);
  EXPECT_EQ(control_->CurrentState(), TBmTesting::State::Running);
  EXPECT_FALSE(control_->TextField()->isVisible());

  // The test screen moves on from inside the event: the next question's file
  // is set from the handler.
  int reloads = 0;
  control_->OnCorrect = [&](QObject *) {
    ++reloads;
    control_->SetFileName((dir_ / "save.sim").string());
  };
  control_->OnIncorrect = [&](QObject *, int32_t) {
    ++reloads;
    control_->SetFileName((dir_ / "save.sim").string());
  };
  ClickPicture(80, 55);
  Type(kRightText);
  Settle();
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(control_->CurrentState(), TBmTesting::State::Running);
  EXPECT_EQ(control_->CurrentFrame(), 0);
  ClickPicture(1, 1);
  Settle();
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(control_->CurrentFrame(), 0);

  control_->SetFileName("");
  EXPECT_EQ(control_->CurrentState(), TBmTesting::State::Empty);
  EXPECT_EQ(Settle(), Log{});
}

TEST_F(TestingControlTest, EventsOfAFileSetAgainAreDropped) {
  // The test screen records the answer and moves on to the next question
  // from inside the event. A second wrong click handled before the event
  // loop ran (a busy program, a double click) belongs to the question left
  // behind and must not answer the next one.
  Open(dir_ / "save.sim");
  int answers = 0;
  control_->OnIncorrect = [&](QObject *, int32_t) {
    ++answers;
    control_->SetFileName((dir_ / "save.sim").string());
  };
  ClickPicture(10, 10);
  ClickPicture(190, 90);
  Settle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(control_->CurrentState(), TBmTesting::State::Running);

  // A double click in the wrong place, its first click's event handled
  // before the second press arrives: the second press is no attempt on the
  // question loaded in between.
  const QPoint wrong = control_->WidgetPoint(10, 10);
  QTest::mouseClick(control_.get(), Qt::LeftButton, {}, wrong);
  Settle();
  QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(wrong), control_->mapToGlobal(QPointF(wrong)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(control_.get(), &second);
  QTest::mouseRelease(control_.get(), Qt::LeftButton, {}, wrong);
  Settle();
  EXPECT_EQ(answers, 2);

  // A file replaced before its failure was reported: the failure is old news.
  Open(dir_ / "missing.sim");
  Open(dir_ / "save.sim");
  EXPECT_EQ(Settle(), Log{});
  EXPECT_EQ(control_->CurrentState(), TBmTesting::State::Running);
}

TEST_F(TestingControlTest, UnusableFilesShowTheCannotShowState) {
  const std::string good = Slurp(dir_ / "save.sim");
  SimReadResult read = ReadSimulation((dir_ / "save.sim").string());
  ASSERT_EQ(read.Status, SimReadStatus::Ok);

  Simulation newer = read.Sim;
  newer.Version = kSimulationVersion + 1;
  WriteSimulation(newer, (dir_ / "newer.sim").string());
  Simulation undecodable = read.Sim;
  undecodable.Frames[1].PictureData = "not a picture";
  WriteSimulation(undecodable, (dir_ / "undecodable.sim").string());
  Simulation outside = read.Sim;
  outside.Frames[0].Region = {190, 90, 20, 20};
  WriteSimulation(outside, (dir_ / "outside.sim").string());
  Spit(dir_ / "truncated.sim", good.substr(0, good.size() * 2 / 3));
  Spit(dir_ / "text.sim", "[Simulation]\r\nVersion=1\r\n");

  struct Case {
    const char *file;
    std::string event;
  } cases[] = {
      {"missing.sim", "filetype 0"},       {"truncated.sim", "filetype 1"},
      {"text.sim", "filetype 1"},          {"newer.sim", "version 2"},
      {"undecodable.sim", "filetype 2"},   {"outside.sim", "filetype 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Open(dir_ / c.file);
    EXPECT_TRUE(control_->CannotShow());
    EXPECT_FALSE(control_->LoadError().empty());
    EXPECT_EQ(Settle(), Log{c.event});

    // Visible: the whole control turns grey with the notice on it.
    QImage shot = control_->grab().toImage();
    EXPECT_EQ(shot.pixelColor(3, 3), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(615, 320), QColor(128, 128, 128));
    ClickPicture(80, 55);
    EXPECT_EQ(Settle(), Log{});

    // A good file afterwards plays as usual.
    Open(dir_ / "save.sim");
    EXPECT_EQ(control_->CurrentState(), TBmTesting::State::Running);
    EXPECT_NE(control_->grab().toImage().pixelColor(309, 162), QColor(128, 128, 128));
  }
}

// PNG bytes of a one-colour picture (1 bit deep: small to make and to store).
std::string PngOf(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_Mono);
  image.setColor(0, colour);
  image.setColor(1, colour);
  image.fill(0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes.toStdString();
}

// One click frame per picture, each on its own entry.
Simulation ClickThrough(const std::vector<std::string> &pictures) {
  Simulation sim;
  for (size_t i = 0; i < pictures.size(); ++i) {
    SimulationFrame f;
    f.Picture = "shot" + std::to_string(i + 1) + ".png";
    f.PictureData = pictures[i];
    f.Region = {0, 0, 10, 10};
    sim.Frames.push_back(f);
  }
  return sim;
}

TEST_F(TestingControlTest, PicturesTooLargeToDecodeAreRefusedWithTheReason) {
  // Small files that decode to huge pictures: twelve 5600 x 5600 ones, and
  // one wider than any screen.
  const std::string big = PngOf(5600, 5600, qRgb(0, 0, 0));
  ASSERT_LT(big.size(), 64u * 1024);
  WriteSimulation(ClickThrough(std::vector<std::string>(12, big)), (dir_ / "twelve.sim").string());
  WriteSimulation(ClickThrough({PngOf(9000, 4000, qRgb(0, 0, 0))}), (dir_ / "wide.sim").string());
  for (const auto &[file, reason] : {std::pair{"twelve.sim", "the pictures together hold more than"},
                                     std::pair{"wide.sim", "is 9000 x 4000 pixels"}}) {
    SCOPED_TRACE(file);
    Open(dir_ / file);
    EXPECT_TRUE(control_->CannotShow());
    EXPECT_NE(control_->LoadError().find(reason), std::string::npos) << control_->LoadError();
    EXPECT_EQ(Settle(), Log{"filetype 2"});
  }
}

TEST_F(TestingControlTest, EachFrameShowsItsOwnPicture) {
  // Pictures are decoded as their frame comes up: each frame must show its
  // own, also where frames share one.
  const QRgb colours[] = {qRgb(250, 0, 0), qRgb(0, 250, 0), qRgb(0, 0, 250)};
  Simulation sim = ClickThrough({PngOf(200, 100, colours[0]), PngOf(200, 100, colours[1]),
                                 PngOf(200, 100, colours[2]), PngOf(200, 100, colours[0])});
  sim.Frames[3].Picture = sim.Frames[1].Picture;  // shows the second frame's picture again
  sim.Frames[3].PictureData = sim.Frames[1].PictureData;
  WriteSimulation(sim, (dir_ / "colours.sim").string());
  Open(dir_ / "colours.sim");
  ASSERT_EQ(control_->CurrentState(), TBmTesting::State::Running);
  for (int frame : {0, 1, 2, 3}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(control_->CurrentFrame(), frame);
    const QPoint centre = control_->PictureRect().center();
    EXPECT_EQ(control_->grab().toImage().pixel(centre) & 0xFFFFFF, colours[frame == 3 ? 1 : frame] & 0xFFFFFF);
    ClickPicture(5, 5);
  }
  EXPECT_EQ(Settle(), Log{"correct"});
}

TEST_F(TestingControlTest, SimbuildRefusesBadDescriptions) {
  struct Case {
    const char *what;
    std::string text;
  } cases[] = {
      {"region outside the picture",
       std::string(kDescription).replace(std::string(kDescription).find("50,40"), 5, "190,90")},
      {"missing picture",
       std::string(kDescription).replace(std::string(kDescription).find("shot2"), 5, "shot9")},
      {"not a picture",
       std::string(kDescription).replace(std::string(kDescription).find("pictures/shot2.bmp"), 18, "save.txt")},
      {"no frames count",
       std::string(kDescription).replace(std::string(kDescription).find("Frames=2"), 8, "")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Spit(dir_ / "bad.txt", c.text);
    fs::remove(dir_ / "bad.sim");
    EXPECT_EQ(SimBuild("bad.txt", "bad.sim"), 1);
    EXPECT_FALSE(fs::exists(dir_ / "bad.sim"));
  }
  EXPECT_EQ(SimBuild("no-such.txt", "bad.sim"), 1);
}

TEST_F(TestingControlTest, FileNameInWindowsForm) {
  // The player builds the name from the data folder, the test's folder and
  // the question's file name; the case on disk may differ.
  setenv("KESTREL_PREFIX", (dir_ / "prefix").c_str(), 1);
  kestrel::ResetPrefix();
  const fs::path data = fs::path(kestrel::NativeDriveC()) / "Kestrel/Data/TEST1";
  fs::create_directories(data);
  fs::copy_file(dir_ / "save.sim", data / "Sim1.SIM");
  control_->SetFileName("C:\\Kestrel\\Data\\test1\\sim1.sim");
  EXPECT_EQ(control_->CurrentState(), TBmTesting::State::Running) << control_->LoadError();
  control_->SetFileName("C:\\Kestrel\\Data\\test1\\sim2.sim");
  EXPECT_EQ(Settle(), Log{"filetype 0"});
  unsetenv("KESTREL_PREFIX");
  kestrel::ResetPrefix();
}

TEST_F(TestingControlTest, FormEventsReachTheHost) {
  Log events;
  auto control = std::make_unique<TBmTesting>();
  control->OnCreate = [&](QObject *) { events.push_back("create"); };
  control->OnClick = [&](QObject *) { events.push_back("click"); };
  control->OnKeyPress = [&](QObject *, int16_t key) { events.push_back("key " + std::to_string(key)); };
  control->OnDestroy = [&](QObject *) { events.push_back("destroy"); };
  control->resize(619, 325);
  control->show();
  Settle();
  EXPECT_EQ(events, Log{"create"});

  control->SetFileName((dir_ / "save.sim").string());
  QTest::mouseClick(control.get(), Qt::LeftButton, {}, control->WidgetPoint(80, 55));
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0xE9)));
  QApplication::sendEvent(control->TextField(), &press);
  Settle();
  control.reset();
  EXPECT_EQ(events, (Log{"create", "click", "key 233", "destroy"}));
}

}  // namespace
