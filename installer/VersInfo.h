// TVersionInfoResource: reads a file's version resource (fixed part and
// string table) and writes what it reads into linked labels and a list view.
//
// The installer links its hidden VersionLabel and compares two files'
// versions by setting Filename to each in turn and reading the label's
// caption: four decimal numbers joined by dots, or empty text for a file
// without a version resource (or one that is missing, no PE file, or
// damaged).
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTreeWidget>

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PeVersionResource.h"

namespace kestrel {

class TVersionInfoResource;

// The eleven predefined values; the number is the value's index.
enum TPreDef {
  pdCompanyName = 0,
  pdFileDescription = 1,
  pdFileVersion = 2,
  pdInternalName = 3,
  pdLegalCopyright = 4,
  pdLegalTrademarks = 5,
  pdOriginalFilename = 6,
  pdProductName = 7,
  pdProductVersion = 8,
  pdComments = 9,
  pdBuildFlags = 10,
};
inline constexpr int kPreDefCount = 11;
// Indexed by TPreDef.
using TPreDefs = std::bitset<kPreDefCount>;

// The name under which value `index` is looked up in the string table
// ("CompanyName", ...); empty outside 0 to 10.
std::string PreDefName(int index);

enum class TVersionBuildFlag { Debug, InfoInferred, Patched, PreRelease, Private, Special };
inline constexpr int kBuildFlagCount = 6;
// Indexed by TVersionBuildFlag.
using TVersionBuildFlags = std::bitset<kBuildFlagCount>;

// The fixed part of the owner's version data.
class TFixedFileVersionInfo {
 public:
  explicit TFixedFileVersionInfo(const TVersionInfoResource &owner) : owner_(owner) {}

  // The four version double words; 0 without data.
  std::uint32_t FileVersionMS() const;
  std::uint32_t FileVersionLS() const;
  std::uint32_t ProductVersionMS() const;
  std::uint32_t ProductVersionLS() const;
  // From the file flags as stored (not masked with the flags mask); empty
  // without data.
  TVersionBuildFlags BuildFlags() const;

 private:
  const TVersionInfoResource &owner_;
};

// A version as two double words: major.minor and release.build.
class TVersionNumberInformation {
 public:
  bool Valid = false;
  std::uint32_t MostSignificant = 0;
  std::uint32_t LeastSignificant = 0;

  void Set(std::uint32_t ms, std::uint32_t ls);
  void Clear();
  // 0 major, 1 minor, 2 release, 3 build, as unsigned 16-bit numbers; 0 when
  // not valid or for another index.
  std::uint32_t GetPart(int index) const;
  // "%d.%d.%d.%d" of the four parts; empty when not valid.
  std::string AsText() const;
};

class TVersionInfoResource : public QObject {
  Q_OBJECT

 public:
  explicit TVersionInfoResource(QObject *owner = nullptr);
  ~TVersionInfoResource() override;

  // The file to read, in Windows form or native; empty means the running
  // program. Setting it always reads the file, even when the name is the
  // same.
  const std::string &Filename() const { return filename_; }
  void SetFilename(const std::string &name);

  // With an empty Filename, read the program file even from a library (our
  // code always runs in the program, so both cases read it).
  bool ForceEXE() const { return forceExe_; }
  void SetForceEXE(bool value);

  // Each translation as 8 lower-case hexadecimal digits: language, code page.
  const std::vector<std::string> &Translations() const { return translations_; }
  // The translation whose strings are read.
  std::int32_t TranslationIndex() const { return translationIndex_; }
  void SetTranslationIndex(std::int32_t index) { translationIndex_ = index; }

  const TFixedFileVersionInfo &FixedInfo() const { return fixedInfo_; }
  const TVersionNumberInformation &FileVersionNumber() const { return fileVersion_; }
  const TVersionNumberInformation &ProductVersionNumber() const { return productVersion_; }

  // The whole version resource as read (empty without one) and its fixed
  // part.
  const std::string &VersionData() const { return data_; }
  const std::optional<FixedFileInfo> &FixedBlock() const { return fixed_; }

  // Linked controls. Linking a label takes its value off ShowResource, so
  // the list view does not repeat it. A control that is destroyed unlinks
  // itself.
  QLabel *VersionLabel() const { return versionLabel_; }
  void SetVersionLabel(QLabel *label);
  QLabel *CopyrightLabel() const { return copyrightLabel_; }
  void SetCopyrightLabel(QLabel *label);
  QLabel *ProductLabel() const { return productLabel_; }
  void SetProductLabel(QLabel *label);
  QLabel *DescriptionLabel() const { return descriptionLabel_; }
  void SetDescriptionLabel(QLabel *label);
  QTreeWidget *VersionListView() const { return listView_; }
  void SetVersionListView(QTreeWidget *view);

  // The values the list view shows (all eleven at creation).
  TPreDefs ShowResource() const { return showResource_; }
  void SetShowResource(TPreDefs values);

  std::string CompanyName() const { return GetStringValue(pdCompanyName); }
  std::string FileDescription() const { return GetStringValue(pdFileDescription); }
  std::string InternalName() const { return GetStringValue(pdInternalName); }
  std::string LegalCopyright() const { return GetStringValue(pdLegalCopyright); }
  std::string LegalTrademarks() const { return GetStringValue(pdLegalTrademarks); }
  std::string OriginalFilename() const { return GetStringValue(pdOriginalFilename); }
  std::string ProductName() const { return GetStringValue(pdProductName); }
  std::string Comments() const { return GetStringValue(pdComments); }

  // The string-table value of predefined index `index`; empty outside 0-10.
  std::string GetStringValue(int index) const;
  // "\StringFileInfo\<translation>\<name>" of the current translation; empty
  // when there is none or no such value.
  std::string QueryString(const std::string &name) const;

  // The creator calls this once the component is set up (links made): reads
  // the current Filename, so the program's own version shows at start.
  void Loaded();

  virtual std::string GetInfoFileName() const;
  virtual void UpdateControls();
  // The names of the set build flags in their order, joined with ", ".
  virtual std::string GetBuildFlagsText() const;
  virtual void FillListView();
  virtual void Reload();

 private:
  void LinkLabel(QPointer<QLabel> &slot, QLabel *label, TPreDef shownThere);

  std::string filename_;
  bool forceExe_ = false;
  std::string data_;
  std::optional<FixedFileInfo> fixed_;
  std::vector<std::string> translations_;
  std::int32_t translationIndex_ = 0;
  TFixedFileVersionInfo fixedInfo_{*this};
  TVersionNumberInformation fileVersion_;
  TVersionNumberInformation productVersion_;
  QPointer<QLabel> versionLabel_, copyrightLabel_, productLabel_, descriptionLabel_;
  QPointer<QTreeWidget> listView_;
  TPreDefs showResource_ = TPreDefs().set();
};

}  // namespace kestrel
