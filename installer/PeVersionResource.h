// The version resource of Windows program files (PE32 and PE32+), read
// without the Windows calls.
//
// FindVersionResource walks the image's resource tree to the RT_VERSION
// entry and returns the VS_VERSIONINFO block; the Query functions look up the
// sub-blocks the Windows version calls offer ("\", "\VarFileInfo\Translation",
// "\StringFileInfo\<lang><codepage>\<name>") in such a block. Every offset and
// length is checked against the bytes at hand: a truncated, corrupt or foreign
// file gives "no resource" or "not found", never a read outside the buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// VS_FIXEDFILEINFO, the fixed part of the resource.
struct FixedFileInfo {
  std::uint32_t signature = 0;  // 0xFEEF04BD
  std::uint32_t strucVersion = 0;
  std::uint32_t fileVersionMS = 0;
  std::uint32_t fileVersionLS = 0;
  std::uint32_t productVersionMS = 0;
  std::uint32_t productVersionLS = 0;
  std::uint32_t fileFlagsMask = 0;
  std::uint32_t fileFlags = 0;
  std::uint32_t fileOS = 0;
  std::uint32_t fileType = 0;
  std::uint32_t fileSubtype = 0;
  std::uint32_t fileDateMS = 0;
  std::uint32_t fileDateLS = 0;
};

inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

// The file flags of VS_FIXEDFILEINFO.
inline constexpr std::uint32_t VS_FF_DEBUG = 0x01;
inline constexpr std::uint32_t VS_FF_PRERELEASE = 0x02;
inline constexpr std::uint32_t VS_FF_PATCHED = 0x04;
inline constexpr std::uint32_t VS_FF_PRIVATEBUILD = 0x08;
inline constexpr std::uint32_t VS_FF_INFOINFERRED = 0x10;
inline constexpr std::uint32_t VS_FF_SPECIALBUILD = 0x20;

// One entry of "\VarFileInfo\Translation".
struct VersionTranslation {
  std::uint16_t language = 0;
  std::uint16_t codePage = 0;
};

// The VS_VERSIONINFO block of a PE image held in `image`, or nullopt when the
// image is no PE file, has no version resource, or the resource is damaged
// (its data outside the file, its root block not a VS_VERSIONINFO that fits).
std::optional<std::string> FindVersionResource(std::string_view image);

// The same for a native file, read piece by piece: the headers, the section
// table, the resource tree and the version block, never the whole file.
// nullopt also when the file cannot be read or is no regular file (a FIFO or
// a device is refused at once, not waited on).
std::optional<std::string> ReadVersionResource(const std::string &nativeFile);

// The fixed part, when the block holds one with the right signature.
std::optional<FixedFileInfo> QueryFixedFileInfo(std::string_view block);

// The translations in file order; empty when there is no Translation value.
std::vector<VersionTranslation> QueryTranslations(std::string_view block);

// The string value "\StringFileInfo\<table>\<name>" (names match without
// regard to case, as the Windows lookup does), up to its first NUL and turned
// from UTF-16 into Windows-1252 ("?" for what 1252 cannot hold); nullopt when
// there is no such value.
std::optional<std::string> QueryStringValue(std::string_view block, std::string_view table,
                                            std::string_view name);

}  // namespace kestrel
