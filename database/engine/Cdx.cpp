#include "Cdx.h"

namespace c4 {

struct CdxIndex::Impl {
  std::vector<CdxTagDef> tags;
  std::string error = "index module not built yet";
  uint64_t reads = 0;
};

CdxIndex::CdxIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CdxIndex::~CdxIndex() = default;

std::unique_ptr<CdxIndex> CdxIndex::open(BlockFile&, std::string& error) {
  error = "index module not built yet";
  return nullptr;
}
std::unique_ptr<CdxIndex> CdxIndex::create(BlockFile&, const std::vector<CdxTagDef>&, std::string& error) {
  error = "index module not built yet";
  return nullptr;
}
size_t CdxIndex::tagCount() const { return impl_->tags.size(); }
const CdxTagDef& CdxIndex::tag(size_t i) const { return impl_->tags.at(i); }
int CdxIndex::findTag(std::string_view) const { return -1; }
bool CdxIndex::insert(size_t, std::string_view, uint32_t) { return false; }
bool CdxIndex::remove(size_t, std::string_view, uint32_t) { return false; }
bool CdxIndex::rebuild(size_t, std::vector<std::pair<std::string, uint32_t>>) { return false; }
bool CdxIndex::first(size_t, CdxPosition&) { return false; }
bool CdxIndex::last(size_t, CdxPosition&) { return false; }
bool CdxIndex::next(size_t, CdxPosition&) { return false; }
bool CdxIndex::prev(size_t, CdxPosition&) { return false; }
bool CdxIndex::seek(size_t, std::string_view, CdxPosition&) { return false; }
uint64_t CdxIndex::pageReads() const { return impl_->reads; }
void CdxIndex::resetPageReads() { impl_->reads = 0; }
bool CdxIndex::check(std::string& report) { report = impl_->error; return false; }
const std::string& CdxIndex::lastError() const { return impl_->error; }

}  // namespace c4
