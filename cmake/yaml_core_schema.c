/*
 * Plain-scalar resolution for the YAML grammar's external scanner, following
 * the YAML 1.2 core schema.
 *
 * The grammar's scanner.c does `#include "schema.core.c"` and expects from it:
 * the ResultSchema values RS_STR, RS_INT, RS_NULL, RS_BOOL and RS_FLOAT,
 * HAS_TIMESTAMP, the frozen state SCH_STT_FRZ, and
 *     int8_t adv_sch_stt(int8_t state, int32_t chr, ResultSchema *result)
 * which it calls once per character of a plain scalar, starting from state 0,
 * with *result set to RS_STR. After each call *result is the type of the text
 * fed so far. Whitespace ends the scalar's value without changing its type
 * ("true  # note" stays a boolean); anything non-blank after that makes it a
 * string ("1 2").
 *
 * The published source distributions of the grammar leave that file out, so
 * the build compiles this one in its place (cmake/treesitter.cmake puts it on
 * the scanner's include path as schema.core.c). It is a small hand-written
 * automaton: constant work per character, no allocation, no recursion.
 *
 * Core schema types:
 *   null   ~ | null | Null | NULL
 *   bool   true | True | TRUE | false | False | FALSE
 *   int    [-+]?[0-9]+ | 0o[0-7]+ | 0x[0-9a-fA-F]+
 *   float  [-+]?(\.[0-9]+ | [0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
 *          | [-+]?\.(inf|Inf|INF) | \.(nan|NaN|NAN)
 */

#include <stdint.h>
#include <string.h>

#define HAS_TIMESTAMP 0
#define SCH_STT_FRZ (-1)

typedef enum {
    RS_STR,
    RS_INT,
    RS_NULL,
    RS_BOOL,
    RS_FLOAT,
} ResultSchema;

/* Numeric states; word states follow from SCH_WORD_BASE. */
enum {
    SCH_START = 0,
    SCH_SIGN,     /* "+"            */
    SCH_ZERO,     /* "0"            */
    SCH_DEC,      /* "12", "+0"     */
    SCH_OCT_PFX,  /* "0o"           */
    SCH_OCT,      /* "0o17"         */
    SCH_HEX_PFX,  /* "0x"           */
    SCH_HEX,      /* "0x1f"         */
    SCH_DOT,      /* "."            */
    SCH_SIGN_DOT, /* "-."           */
    SCH_FRAC,     /* "1.", ".5"     */
    SCH_EXP_MARK, /* "1e"           */
    SCH_EXP_SIGN, /* "1e-"          */
    SCH_EXP,      /* "1e5"          */
    SCH_WORD_BASE = 16,
};

/* A word state is SCH_WORD_BASE + word * SCH_WORD_STRIDE + characters
 * matched; the longest word has 5 characters and the largest state (111)
 * fits the scanner's int8_t. */
#define SCH_WORD_STRIDE 6

typedef struct {
    const char *text;
    ResultSchema type;
} SchemaWord;

static const SchemaWord sch_words[] = {
    {"~", RS_NULL},      {"null", RS_NULL},   {"Null", RS_NULL},   {"NULL", RS_NULL},
    {"true", RS_BOOL},   {"True", RS_BOOL},   {"TRUE", RS_BOOL},   {"false", RS_BOOL},
    {"False", RS_BOOL},  {"FALSE", RS_BOOL},  {".inf", RS_FLOAT},  {".Inf", RS_FLOAT},
    {".INF", RS_FLOAT},  {".nan", RS_FLOAT},  {".NaN", RS_FLOAT},  {".NAN", RS_FLOAT},
};

#define SCH_WORD_COUNT ((int)(sizeof(sch_words) / sizeof(sch_words[0])))
#define SCH_DOT_WORD 10 /* ".inf": any word starting with '.' serves as the "." prefix */

static int sch_is_digit(int32_t c) { return c >= '0' && c <= '9'; }

static int sch_is_hex(int32_t c) {
    return sch_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/* Word state after `matched` characters of sch_words[word] followed by c, or
 * SCH_STT_FRZ when no word continues that way. */
static int8_t sch_next_word(int word, int matched, int32_t c, ResultSchema *rlt_sch) {
    const char *prefix = sch_words[word].text;
    for (int w = 0; w < SCH_WORD_COUNT; ++w) {
        const char *text = sch_words[w].text;
        if ((int)strlen(text) <= matched || (unsigned char)text[matched] != (uint32_t)c ||
            strncmp(text, prefix, (size_t)matched) != 0) {
            continue;
        }
        *rlt_sch = text[matched + 1] == '\0' ? sch_words[w].type : RS_STR;
        return (int8_t)(SCH_WORD_BASE + w * SCH_WORD_STRIDE + matched + 1);
    }
    *rlt_sch = RS_STR;
    return SCH_STT_FRZ;
}

static int8_t sch_to(int8_t state, ResultSchema type, ResultSchema *rlt_sch) {
    *rlt_sch = type;
    return state;
}

static int8_t adv_sch_stt(int8_t sch_stt, int32_t cur_chr, ResultSchema *rlt_sch) {
    const int32_t c = cur_chr;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0) {
        return SCH_STT_FRZ;
    }
    switch (sch_stt) {
        case SCH_STT_FRZ:
            break;
        case SCH_START:
            if (c == '+' || c == '-') return sch_to(SCH_SIGN, RS_STR, rlt_sch);
            if (c == '0') return sch_to(SCH_ZERO, RS_INT, rlt_sch);
            if (sch_is_digit(c)) return sch_to(SCH_DEC, RS_INT, rlt_sch);
            if (c == '.') return sch_to(SCH_DOT, RS_STR, rlt_sch);
            return sch_next_word(0, 0, c, rlt_sch);
        case SCH_SIGN:
            if (sch_is_digit(c)) return sch_to(SCH_DEC, RS_INT, rlt_sch);
            if (c == '.') return sch_to(SCH_SIGN_DOT, RS_STR, rlt_sch);
            break;
        case SCH_ZERO:
            if (c == 'o') return sch_to(SCH_OCT_PFX, RS_STR, rlt_sch);
            if (c == 'x') return sch_to(SCH_HEX_PFX, RS_STR, rlt_sch);
            /* fall through: "01" is decimal, "0.5" and "0e1" are floats */
        case SCH_DEC:
            if (sch_is_digit(c)) return sch_to(SCH_DEC, RS_INT, rlt_sch);
            if (c == '.') return sch_to(SCH_FRAC, RS_FLOAT, rlt_sch);
            if (c == 'e' || c == 'E') return sch_to(SCH_EXP_MARK, RS_STR, rlt_sch);
            break;
        case SCH_OCT_PFX:
        case SCH_OCT:
            if (c >= '0' && c <= '7') return sch_to(SCH_OCT, RS_INT, rlt_sch);
            break;
        case SCH_HEX_PFX:
        case SCH_HEX:
            if (sch_is_hex(c)) return sch_to(SCH_HEX, RS_INT, rlt_sch);
            break;
        case SCH_DOT:
        case SCH_SIGN_DOT:
            if (sch_is_digit(c)) return sch_to(SCH_FRAC, RS_FLOAT, rlt_sch);
            /* A sign goes with ".inf" but not with ".nan". */
            if (c == 'i' || c == 'I' || (sch_stt == SCH_DOT && (c == 'n' || c == 'N'))) {
                return sch_next_word(SCH_DOT_WORD, 1, c, rlt_sch);
            }
            break;
        case SCH_FRAC:
            if (sch_is_digit(c)) return sch_to(SCH_FRAC, RS_FLOAT, rlt_sch);
            if (c == 'e' || c == 'E') return sch_to(SCH_EXP_MARK, RS_STR, rlt_sch);
            break;
        case SCH_EXP_MARK:
            if (c == '+' || c == '-') return sch_to(SCH_EXP_SIGN, RS_STR, rlt_sch);
            /* fall through */
        case SCH_EXP_SIGN:
        case SCH_EXP:
            if (sch_is_digit(c)) return sch_to(SCH_EXP, RS_FLOAT, rlt_sch);
            break;
        default:
            if (sch_stt >= SCH_WORD_BASE &&
                sch_stt < SCH_WORD_BASE + SCH_WORD_COUNT * SCH_WORD_STRIDE) {
                const int offset = sch_stt - SCH_WORD_BASE;
                return sch_next_word(offset / SCH_WORD_STRIDE, offset % SCH_WORD_STRIDE, c, rlt_sch);
            }
            break;
    }
    *rlt_sch = RS_STR;
    return SCH_STT_FRZ;
}
