/* The xBase engine's C interface.
 *
 * The engine is the shared library libc4dstand.so. Programs do not link it:
 * the table classes load it at run time and look each entry point up by the
 * name used here, so every name below is part of the interface.
 *
 * Results: 0 success or found, 3 end of file, 4 beginning of file; other
 * non-zero values are errors (r4... below). Text parameters are NUL-ended
 * Windows-1252 byte strings; memo contents are byte strings with a length.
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
  r4eof = 3,
  r4bof = 4,
  r4after = 2,   /* seek: key not present, positioned after it */
  r4entry = 5,   /* no current row */
  r4noOpen = -60,
  r4noCreate = -70,
  r4badFile = -80,  /* damaged data, memo or index file */
  r4badIndex = -84,
  r4memo = -85,
  r4write = -90,
  r4memory = -920,
  r4field = -210,
  r4param = -220,
  r4remote = -300   /* no server support in this build */
};

/* Context */
EngineContext code4initP(void);
int32_t code4initUndoP(EngineContext ctx);
int32_t code4errOff(EngineContext ctx, int32_t flag);
int32_t code4errOpen(EngineContext ctx, int32_t flag);
int32_t code4safety(EngineContext ctx, int32_t flag);
int32_t code4connect(EngineContext ctx, const char *server, const char *port,
                     const char *user, const char *password, const char *protocol);
int32_t code4errorCode(EngineContext ctx, int32_t newCode);

/* Tables */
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

/* Fields of the current row */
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
