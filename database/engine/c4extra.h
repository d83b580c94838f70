/* Entry points of the engine beyond the interface the programs use: for
 * tests and tools. Same conventions as c4dstand.h. */
#ifndef KESTREL_C4EXTRA_H
#define KESTREL_C4EXTRA_H

#include <stdint.h>

#include "c4dstand.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record number of the current row; 0 when there is none. */
int32_t d4recNo(TableHandle t);
/* Makes record `recno` current: 0, or r4eof when there is no such record. */
int32_t d4go(TableHandle t, int32_t recno);
/* 1 when the current row is marked deleted, else 0. */
int32_t d4deleted(TableHandle t);
/* Checks that every memo field names a memo the memo file holds (a block
 * number past the file's header, its bytes within the file), every tag's
 * structure (page attributes, key counts, sibling links, key order, free
 * list) and that each tag holds exactly the rows it should, with the right
 * keys. Nil when sound, else a report (valid until the next call on the
 * table). */
const char *d4check(TableHandle t);
/* Index pages read from the index file since the last reset; the reset also
 * empties the page caches, so the next reads are cold. */
uint64_t d4pageReads(TableHandle t);
void d4resetPageReads(TableHandle t);
/* Builds every tag again from the rows and commits. */
int32_t d4reindex(TableHandle t);
/* Test hook for fault injection: `hook` is called before each write, flush,
 * cut or growth of the log or the table's files that a commit, a checkpoint
 * or a create makes, with what it is about to do ("log write", "log sync",
 * "log cut", "log grow", "log reset", "file write", "file grow", "file cut",
 * "file sync"), before each read of a page of a table's file ("file read")
 * and before the write lock is taken ("write lock"). It returns 0 to let it
 * happen or an errno value to make it fail so; it may also end the process.
 * Nil: none. */
void code4testIoHook(int (*hook)(const char *what));
/* Sets whether the context's d4open opens tables for reading only, and
 * returns the old flag (0 unless set). Such a table's files are never
 * opened for writing and no log is made for it (one another program keeps
 * is read through); each change is refused with r4write, and d4create
 * makes no table (r4noCreate). */
int32_t code4readOnly(EngineContext ctx, int32_t flag);
/* The text of the last error the context recorded ("" when none). */
const char *code4errorText(EngineContext ctx);
/* The memory, in kilobytes, that the caches of all the context's tables may
 * hold together (clean file pages and decoded index pages; 16384 unless
 * set). A value above 0 sets it, for the tables open now and later; the
 * result is the budget before the call. Changes not yet committed are held
 * apart from it: past an eighth of the budget they are written ahead to the
 * table's log, and count once their commit ends. A pass in tag order over a
 * table larger than half the budget reads rows ahead in batches of up to
 * half the budget, which count against it. */
int32_t code4cacheBudget(EngineContext ctx, int32_t kilobytes);
/* Bytes the context's caches hold now; with `peak` non-zero, the most they
 * held at once since the last such call (which starts a new peak). */
uint64_t code4cacheHeld(EngineContext ctx, int32_t peak);

#ifdef __cplusplus
}
#endif
#endif
