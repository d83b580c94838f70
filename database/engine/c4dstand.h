/* The xBase engine's C interface.
 *
 * The engine is the shared library libc4dstand.so. Programs do not link it:
 * the table classes load it at run time and look each entry point up by the
 * name used here, so every name below is part of the interface.
 *
 * Text parameters are NUL-ended Windows-1252 byte strings; memo contents are
 * byte strings with a length.
 *
 * Results. Operations return 0 for success (or found), r4after when a seek
 * stopped after the key it did not find, r4eof past the last row, r4bof
 * before the first; any other value is an error, negative, and it is the
 * code the context then reports through code4errorCode (code4errorText in
 * c4extra.h gives its text). The engine shows no messages of its own.
 *
 * Writes and commits. Field assignments change the current row. The changed
 * row is committed when the table's current row moves (top, bottom, skip,
 * seek, go, append) and when it is unlocked or closed; d4unlock and d4close
 * also make every commit of the handle durable (flushed to disk) before they
 * return 0. The only handle of a table commits the rows a pass changed and
 * left together, at the latest a quarter of a second after the first of
 * them, and a run of appends as one when the run ends or once the program
 * has appended no row for an eighth of a second; both also while the
 * program makes no call (the engine's own thread commits them then, and a
 * failure of such a commit is the result of the table's next operation).
 * A commit that fails leaves nothing of itself: the handle stands on the
 * last committed state with no row current. r4write says the files could
 * not take it (a full disk, a read-only file or folder); the handle works
 * again once the cause is gone. r4changed says
 * another program committed a change to the same row (or, for changes held
 * across many rows, to the table, or wrote over what of them was written
 * ahead to the log) since this handle read it: nothing was overwritten,
 * and the caller may read the row again and retry. Commits go
 * through a log beside the table ("<name>.j"). While one handle has the
 * table open, its commits reach the table's files too, so that other
 * programs reading the files see them: a commit right away when the last
 * one to reach them did so a quarter of a second before or longer, others
 * once that time has passed (at the context's next call that positions,
 * writes, opens or closes, or from a thread of the engine's own when the
 * program makes none: within a second), and at close. With several handles
 * open, the last one to close writes them. When the files cannot take them
 * (a full disk), no call fails for it: the commits stay in the log, durable
 * as before, every handle and the next open see them, and readers of the
 * files stay behind until the files can take them (the engine tries again
 * four times a second and at close, else the next open does it); the log
 * grows meanwhile, and the first commit the log itself cannot take fails
 * with r4write.
 *
 * Threads. A context and its tables are used by one thread at a time. The
 * engine's own thread runs engine code of a context only while none of the
 * context's calls is running; a call made meanwhile waits for it.
 *
 * Several handles and programs may have one table open at once; an open
 * sees the state of the last commit made before it, whatever other programs
 * commit and write into the files meanwhile, each operation the state of
 * the last commit made before it began, and a step through a tag goes on
 * from its key in that state. A table whose log cannot be made (a folder
 * that cannot be written, a full disk) opens for reading only: an append or
 * a commit of a change then fails with r4write.
 */
#ifndef KESTREL_C4DSTAND_H
#define KESTREL_C4DSTAND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CODE4_ *EngineContext;
typedef struct DATA4_ *TableHandle;
typedef struct FIELD4_ *FieldHandle;
typedef struct TAG4_ *TagHandle;

/* One field of a table layout. An array of them ends with a nil Name. */
typedef struct FieldInfo {
  const char *Name;
  int16_t FieldType;  /* 'C', 'N', 'D', 'F' or 'M' */
  uint16_t Len;
  uint16_t Dec;
  uint16_t Nulls;
} FieldInfo;

/* One index tag of a table layout. An array of them ends with a nil Name. */
typedef struct TagInfo {
  const char *Name;
  const char *Expression; /* a field name, or numeric fields joined with "+" */
  const char *Filter;     /* ".NOT. DELETED()" or "" */
  int16_t Unique;
  uint16_t Descending;
} TagInfo;

enum {
  r4success = 0,
  r4found = 0,
  r4after = 2,      /* seek: key not present, positioned after it */
  r4eof = 3,        /* past the last row: no row current, fields read blank */
  r4bof = 4,        /* skip before the first row: the first row is current */
  r4entry = 5,      /* an assignment or delete with no current row */
  r4noOpen = -60,   /* a file cannot be opened (missing, no permission) */
  r4noCreate = -70, /* a table cannot be created (bad layout, file in the way) */
  r4badFile = -80,  /* damaged data file */
  r4badIndex = -84, /* damaged index, or a tag the engine cannot keep */
  r4memo = -85,     /* damaged memo, memo file full */
  r4write = -90,    /* a commit failed: disk full, read-only file or folder, I/O error */
  r4changed = -95,  /* a commit refused: another program changed the row meanwhile; retry */
  r4field = -210,   /* bad field definition or use */
  r4param = -220,   /* bad parameter: nil handle, seek without a tag */
  r4remote = -300,  /* no server support in this build */
  r4memory = -920   /* out of memory */
};

/* Context: one per program (or per table object that loads the engine).
 * code4initUndoP closes every table still open and frees the context.
 * code4errOff, code4errOpen, code4safety set a flag and return the old one:
 * errOpen 0 makes d4open of a missing table give nil without an error code;
 * safety 0 lets d4create replace an existing sound table. code4errorCode
 * returns the last error code and sets it to `newCode` (0 clears it). */
EngineContext code4initP(void);
int32_t code4initUndoP(EngineContext ctx);
int32_t code4errOff(EngineContext ctx, int32_t flag);
int32_t code4errOpen(EngineContext ctx, int32_t flag);
int32_t code4safety(EngineContext ctx, int32_t flag);
int32_t code4connect(EngineContext ctx, const char *server, const char *port,
                     const char *user, const char *password, const char *protocol);
int32_t code4errorCode(EngineContext ctx, int32_t newCode);

/* Tables. d4open and d4create give nil on failure (the code tells why);
 * `name` is a folder plus a base name, ".dbf" added unless given, matched
 * without regard to case. d4create makes the data, memo and index files from
 * the layouts. d4close commits and frees the handle (its result: that of the
 * commit). d4field, d4tag: nil when absent, names without regard to case.
 * d4tagSelect(nil): record order. d4top, d4bottom, d4skip, d4seek and
 * d4seekDouble move the current row (see Results). d4appendBlank makes a
 * blank row current; d4delete marks the current row deleted (it leaves the
 * tags filtered ".NOT. DELETED()"). d4pack removes marked rows, d4zap a range
 * of records, d4memoCompress rewrites the memo file without unused blocks;
 * each commits. d4recCountDo: records, deleted included (-1: nil handle). */
TableHandle d4open(EngineContext ctx, const char *name);
TableHandle d4create(EngineContext ctx, const char *name, const FieldInfo *fields,
                     const TagInfo *tags);
int32_t d4close(TableHandle t);
FieldHandle d4field(TableHandle t, const char *name);
TagHandle d4tag(TableHandle t, const char *name);
void d4tagSelect(TableHandle t, TagHandle tag);
int32_t d4top(TableHandle t);
int32_t d4bottom(TableHandle t);
int32_t d4skip(TableHandle t, int32_t n);
int32_t d4seek(TableHandle t, const char *key);
int32_t d4seekDouble(TableHandle t, double key);
int32_t d4appendBlank(TableHandle t);
int32_t d4delete(TableHandle t);
int32_t d4unlock(TableHandle t);
int32_t d4pack(TableHandle t);
int32_t d4memoCompress(TableHandle t);
int32_t d4zap(TableHandle t, int32_t first, int32_t last);
int32_t d4recCountDo(TableHandle t);

/* Fields of the current row. Assignments return 0 or an error (r4entry:
 * no current row); texts are padded or cut to the field. Reads with no row
 * current give blanks and 0. f4str and f4memoStr give a buffer of the field
 * handle, valid until the next call on it; a damaged memo reads empty and
 * sets r4memo. */
int32_t f4assign(FieldHandle f, const char *text);
int32_t f4assignLong(FieldHandle f, int32_t n);
int32_t f4assignInt(FieldHandle f, int32_t n);
int32_t f4assignDouble(FieldHandle f, double x);
int32_t f4memoAssign(FieldHandle f, const char *text);
int32_t f4memoAssignN(FieldHandle f, const char *bytes, uint32_t len);
const char *f4str(FieldHandle f);       /* the field padded with blanks, NUL-ended */
const char *f4memoStr(FieldHandle f);   /* the memo's bytes, followed by a NUL */
uint32_t f4memoLen(FieldHandle f);
int32_t f4long(FieldHandle f);
int32_t f4int(FieldHandle f);

/* Dates: stored as 8 characters CCYYMMDD */
void date4today(char *buffer8);
void date4format(const char *date, char *buffer, const char *picture);

#ifdef __cplusplus
}
#endif
#endif
