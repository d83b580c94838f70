// The listing events of the table classes: a listing fires its start event,
// one item event per row and its end event; an unassigned event is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kestrel::db {

using TListEvent = std::function<void()>;
using TIdListEvent = std::function<void(int32_t Id)>;
using TCourseListEvent =
    std::function<void(const std::string &Title, const std::string &Id, const std::string &ParentId)>;
using TAssignmentListEvent = std::function<void(const std::string &Id, const std::string &ProdId)>;
using TTermListEvent = std::function<void(const std::string &Term)>;
using TTitleListEvent = std::function<void(const std::string &Title, const std::string &Id)>;
using TQuestionTitleListEvent = std::function<void(const std::string &Title, int32_t Num)>;
using TTestWParentListEvent =
    std::function<void(const std::string &Title, const std::string &ProdId, const std::string &ParentId)>;
using TQuestionEvent = std::function<void(int32_t Num, int32_t Id, int32_t QuestionType, const std::string &Title,
                                          const std::string &Question, int32_t NumAnswer, const std::string &Answer,
                                          const std::string &Hint, const std::string &Ref,
                                          const std::string &Graphic)>;
using TRawRecordEvent = std::function<void(const std::string &Title, int32_t Num, const std::string &Id,
                                           const std::string &Question, int32_t RecNo)>;

}  // namespace kestrel::db
