// One QApplication for a GUI test executable: made before the first test and
// gone before static destruction starts. Including this header is enough.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace kestrel::test {

class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "kestrel-test";
    static char *argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment *const kQtApp = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace kestrel::test
