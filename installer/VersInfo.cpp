/*
 * Reads a file's version resource and shows what it holds in linked labels and a tree view. Reload
 * is the single path that reads: SetFilename, SetForceEXE and Loaded all call it, and it clears
 * every derived value, reads the raw block, takes the fixed part, translations and both version
 * numbers from it, then calls UpdateControls. TFixedFileVersionInfo keeps no copy and reads
 * through its owner's FixedBlock, so it always matches the last Reload. String values come through
 * GetStringValue and QueryString, using the translation chosen by translationIndex_.
 */
#include "VersInfo.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>

#include "Codec.h"
#include "Paths.h"

namespace kestrel {
namespace {

// The order must match the TPreDef values, because GetStringValue and FillListView index this
// array with them.
constexpr const char *kPreDefNames[kPreDefCount] = {
    "CompanyName",      "FileDescription", "FileVersion", "InternalName",   "LegalCopyright", "LegalTrademarks",
    "OriginalFilename", "ProductName",     "ProductVersion", "Comments",    "BuildFlags"};

// This array and kBuildFlagBits run in parallel in TVersionBuildFlag order: bit i of BuildFlags
// comes from kBuildFlagBits[i] and is named kBuildFlagNames[i].
constexpr const char *kBuildFlagNames[kBuildFlagCount] = {"Debug",       "Info Inferred", "Patched",
                                                          "Pre-Release", "Private",       "Special"};

constexpr std::uint32_t kBuildFlagBits[kBuildFlagCount] = {VS_FF_DEBUG,      VS_FF_INFOINFERRED,
                                                           VS_FF_PATCHED,    VS_FF_PRERELEASE,
                                                           VS_FF_PRIVATEBUILD, VS_FF_SPECIALBUILD};

}  // namespace

std::string PreDefName(int index) {
  return index >= 0 && index < kPreDefCount ? kPreDefNames[index] : std::string();
}

// --- TFixedFileVersionInfo

std::uint32_t TFixedFileVersionInfo::FileVersionMS() const {
  // Each getter reads the owner's current fixed block on every call, giving 0 when the last Reload
  // found no fixed part.
  return owner_.FixedBlock() ? owner_.FixedBlock()->fileVersionMS : 0;
}
std::uint32_t TFixedFileVersionInfo::FileVersionLS() const {
  return owner_.FixedBlock() ? owner_.FixedBlock()->fileVersionLS : 0;
}
std::uint32_t TFixedFileVersionInfo::ProductVersionMS() const {
  return owner_.FixedBlock() ? owner_.FixedBlock()->productVersionMS : 0;
}
std::uint32_t TFixedFileVersionInfo::ProductVersionLS() const {
  return owner_.FixedBlock() ? owner_.FixedBlock()->productVersionLS : 0;
}

TVersionBuildFlags TFixedFileVersionInfo::BuildFlags() const {
  TVersionBuildFlags flags;
  if (!owner_.FixedBlock()) return flags;
  // Example: file flags with VS_FF_DEBUG and VS_FF_PATCHED set give bits 0 and 2.
  for (int i = 0; i < kBuildFlagCount; ++i)
    if (owner_.FixedBlock()->fileFlags & kBuildFlagBits[i]) flags.set(static_cast<size_t>(i));
  return flags;
}

// --- TVersionNumberInformation

void TVersionNumberInformation::Set(std::uint32_t ms, std::uint32_t ls) {
  Valid = true;
  MostSignificant = ms;
  LeastSignificant = ls;
}

// Assigning a default-constructed value sets Valid to false and both words to 0.
void TVersionNumberInformation::Clear() { *this = TVersionNumberInformation(); }

std::uint32_t TVersionNumberInformation::GetPart(int index) const {
  if (!Valid) return 0;
  switch (index) {
    case 0: return MostSignificant >> 16;
    case 1: return MostSignificant & 0xFFFF;
    case 2: return LeastSignificant >> 16;
    case 3: return LeastSignificant & 0xFFFF;
    default: return 0;
  }
}

std::string TVersionNumberInformation::AsText() const {
  if (!Valid) return {};
  // Four parts of at most 65535 plus three dots and the terminator need 24 bytes, so 32 always
  // fits.
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", GetPart(0), GetPart(1), GetPart(2), GetPart(3));
  return text;
}

// --- TVersionInfoResource

TVersionInfoResource::TVersionInfoResource(QObject *owner) : QObject(owner) {}

TVersionInfoResource::~TVersionInfoResource() = default;

void TVersionInfoResource::SetFilename(const std::string &name) {
  filename_ = name;
  Reload();
}

void TVersionInfoResource::SetForceEXE(bool value) {
  // Unlike SetFilename, this reads the file again only when the value actually changes.
  if (value == forceExe_) return;
  forceExe_ = value;
  Reload();
}

void TVersionInfoResource::LinkLabel(QPointer<QLabel> &slot, QLabel *label, TPreDef shownThere) {
  slot = label;
  if (!label) return;
  // File strings are shown as they stand, never as markup.
  label->setTextFormat(Qt::PlainText);
  // The linked label now shows this value, so its bit is cleared and the list view no longer lists
  // it. A null label leaves ShowResource unchanged.
  showResource_.reset(shownThere);
  UpdateControls();
}

void TVersionInfoResource::SetVersionLabel(QLabel *label) { LinkLabel(versionLabel_, label, pdFileVersion); }
void TVersionInfoResource::SetCopyrightLabel(QLabel *label) { LinkLabel(copyrightLabel_, label, pdLegalCopyright); }
void TVersionInfoResource::SetProductLabel(QLabel *label) { LinkLabel(productLabel_, label, pdProductName); }
void TVersionInfoResource::SetDescriptionLabel(QLabel *label) {
  LinkLabel(descriptionLabel_, label, pdFileDescription);
}

void TVersionInfoResource::SetVersionListView(QTreeWidget *view) {
  listView_ = view;
  UpdateControls();
}

void TVersionInfoResource::SetShowResource(TPreDefs values) {
  if (values == showResource_) return;
  showResource_ = values;
  UpdateControls();
}

std::string TVersionInfoResource::GetStringValue(int index) const {
  if (index < 0 || index >= kPreDefCount) return {};
  return QueryString(kPreDefNames[index]);
}

std::string TVersionInfoResource::QueryString(const std::string &name) const {
  if (data_.empty()) return {};
  // An index outside the translation list gives an empty translation name, which is passed on as
  // it is.
  const std::string translation =
      translationIndex_ >= 0 && static_cast<size_t>(translationIndex_) < translations_.size()
          ? translations_[static_cast<size_t>(translationIndex_)]
          : std::string();
  return QueryStringValue(data_, translation, name).value_or(std::string());
}

void TVersionInfoResource::Loaded() { Reload(); }

std::string TVersionInfoResource::GetInfoFileName() const {
  if (!filename_.empty()) return filename_;
  std::error_code error;
  // /proc/self/exe names the running program. If it cannot be read, the name is empty and Reload
  // reads nothing; ForceEXE is not consulted here.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

void TVersionInfoResource::Reload() {
  // Everything is cleared first, so a missing or unreadable file leaves no data, no fixed part and
  // invalid numbers, and the linked controls then show empty text.
  translations_.clear();
  fixed_.reset();
  data_.clear();
  fileVersion_.Clear();
  productVersion_.Clear();

  const std::string name = GetInfoFileName();
  if (!name.empty()) {
    if (const std::optional<std::string> native = TryNativePath(name)) {
      if (std::optional<std::string> block = ReadVersionResource(*native)) data_ = std::move(*block);
    }
  }
  if (!data_.empty()) {
    fixed_ = QueryFixedFileInfo(data_);
    for (const VersionTranslation &t : QueryTranslations(data_)) {
      char text[16];
      // Language and code page are written as four hex digits each; for example, 0x0409 and 0x04B0
      // give "040904b0".
      std::snprintf(text, sizeof text, "%.4x%.4x", t.language, t.codePage);
      translations_.push_back(text);
    }
    // A resource without a fixed part has no version numbers to give.
    if (fixed_) {
      fileVersion_.Set(fixed_->fileVersionMS, fixed_->fileVersionLS);
      productVersion_.Set(fixed_->productVersionMS, fixed_->productVersionLS);
    }
  }
  // If the new file has fewer translations, the index falls back to 0. A negative index is left as
  // it is.
  if (translationIndex_ >= static_cast<std::int32_t>(translations_.size())) translationIndex_ = 0;
  UpdateControls();
}

void TVersionInfoResource::UpdateControls() {
  // QPointer becomes null when a control is destroyed, so a destroyed control is skipped.
  if (versionLabel_) versionLabel_->setText(FromAnsi(fileVersion_.AsText()));
  if (copyrightLabel_) copyrightLabel_->setText(FromAnsi(GetStringValue(pdLegalCopyright)));
  if (productLabel_) productLabel_->setText(FromAnsi(GetStringValue(pdProductName)));
  if (descriptionLabel_) descriptionLabel_->setText(FromAnsi(GetStringValue(pdFileDescription)));
  if (listView_) FillListView();
}

std::string TVersionInfoResource::GetBuildFlagsText() const {
  // fixedInfo_ reads through this object, so the flags are those of the last Reload.
  const TVersionBuildFlags flags = fixedInfo_.BuildFlags();
  std::string text;
  for (int i = 0; i < kBuildFlagCount; ++i) {
    if (!flags.test(static_cast<size_t>(i))) continue;
    if (!text.empty()) text += ", ";
    text += kBuildFlagNames[i];
  }
  return text;
}

void TVersionInfoResource::FillListView() {
  QTreeWidget *view = listView_;
  if (!view) return;
  view->clear();
  view->setColumnCount(2);
  view->setHeaderLabels({QStringLiteral("Resource"), QStringLiteral("Value")});
  view->setRootIsDecorated(false);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->header()->setSectionsClickable(false);
  view->header()->setSortIndicatorShown(false);
  for (int column = 0; column < 2; ++column) {
    const QString caption = view->headerItem()->text(column);
    // Each column starts as wide as its header caption plus 16 pixels.
    view->header()->resizeSection(column, view->header()->fontMetrics().horizontalAdvance(caption) + 16);
  }

  // The list follows this order, not the enum order. Comments has no row, so it is never listed.
  const struct {
    TPreDef member;
    std::string value;
  } rows[] = {
      {pdProductName, GetStringValue(pdProductName)},
      {pdProductVersion, productVersion_.AsText()},
      {pdCompanyName, GetStringValue(pdCompanyName)},
      {pdLegalCopyright, GetStringValue(pdLegalCopyright)},
      {pdLegalTrademarks, GetStringValue(pdLegalTrademarks)},
      {pdFileDescription, GetStringValue(pdFileDescription)},
      {pdFileVersion, fileVersion_.AsText()},
      {pdInternalName, GetStringValue(pdInternalName)},
      {pdOriginalFilename, GetStringValue(pdOriginalFilename)},
      {pdBuildFlags, GetBuildFlagsText()},
  };
  for (const auto &row : rows) {
    // A row is skipped when its value is empty or its ShowResource bit is cleared, so a file
    // without a version resource leaves the list empty.
    if (row.value.empty() || !showResource_.test(row.member)) continue;
    // The item is parented to the view, and the view's clear() at the top deletes the items from
    // the previous fill.
    auto *item = new QTreeWidgetItem(view);
    item->setText(0, QString::fromLatin1(kPreDefNames[row.member]));
    item->setText(1, FromAnsi(row.value));
  }
}

}  // namespace kestrel
