// Form decoding of the web front end zuFiles: the request body in the HTML
// form encoding ("name=value&name=value", "+" for a space, "%XX" for a byte),
// cut and decoded in place in the caller's buffer.

#ifndef ZUFILES_FORM_H
#define ZUFILES_FORM_H

#include <stddef.h>

// Size of the body buffer. A body must fit together with its terminator, so
// the longest accepted body is one byte shorter.
enum { ZUFILES_BODY_BUFFER_SIZE = 10000 };

// One decoded field; name and value point into the body buffer and are null
// when the field or its "=value" part is missing.
struct FormField {
    char* name;
    char* value;
};

// The first two fields of a body; the rest are ignored.
struct FormFields {
    FormField field[2];
};

// Replaces every occurrence of `from` in the NUL-terminated `str` by `to`, in
// place; returns `str`.
char* replace(char* str, char from, char to);

// Decodes one name or value in place: every "+" becomes a space, then every
// "%" followed by two hexadecimal digits becomes the byte they give (a "%"
// without two hexadecimal digits stays as it is). The result is terminated
// after its last byte.
void unescape_url(char* url);

// Cuts the NUL-terminated `str` in place at every character of `delims` and
// stores the non-empty pieces in slots[0..count-1]; slots without a piece are
// set to null and pieces beyond the last slot are not used. Returns the
// number of slots filled.
size_t split(char** slots, size_t count, char* str, const char* delims);

// Cuts the NUL-terminated body into its first two fields (at "&", empty
// pieces skipped; each at its first "=") and decodes every name and value.
// A value that is empty after decoding counts as missing (null).
FormFields decodeForm(char* body);

#endif
