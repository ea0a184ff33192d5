// Wiping of secrets in the web front end zuFiles.

#ifndef ZUFILES_SECRET_H
#define ZUFILES_SECRET_H

#include <stddef.h>
#include <string.h>

// Overwrites a secret (a password, or a request body that held one) in the
// place it was copied to, before that memory is given back, so that it does
// not outlive the request in freed heap or stack memory.
inline void wipeSecret(void* data, size_t size)
{
    if (size != 0) {
        explicit_bzero(data, size);
    }
}

#endif
