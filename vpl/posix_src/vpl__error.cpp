// Translation of system errno values into platform codes.
#define VPL_THIS_UNIT "vpl/posix_src/vpl__error"
#include "vpl_error.h"
#include "vpl_internal.h"

#include <errno.h>

namespace {

struct ErrnoRow {
    int errnum;
    int code;
};

// One row per errno value the layer knows.  On Linux EWOULDBLOCK is EAGAIN
// and ENOTSUP is EOPNOTSUPP, so those aliases are covered by their twins and
// must not appear again.
const ErrnoRow kErrnoTable[] = {
    {0, VPL_OK},
    {ENOMEM, VPL_ERR_NOMEM},
    {EPERM, VPL_ERR_PERM},
    {EINTR, VPL_ERR_INTR},
    {EIO, VPL_ERR_IO},
    {EBADF, VPL_ERR_BADF},
    {EAGAIN, VPL_ERR_AGAIN},
    {EBUSY, VPL_ERR_BUSY},
    {EINPROGRESS, VPL_ERR_BUSY},
    {EINVAL, VPL_ERR_INVALID},
    {EDEADLK, VPL_ERR_DEADLK},
    {ENFILE, VPL_ERR_MAX},
    {EMFILE, VPL_ERR_MAX},
    {ECONNRESET, VPL_ERR_CONNRESET},
    {EDESTADDRREQ, VPL_ERR_DESTADDRREQ},
    {EFAULT, VPL_ERR_FAULT},
    {EISCONN, VPL_ERR_ISCONN},
    {EMSGSIZE, VPL_ERR_MSGSIZE},
    {ENOBUFS, VPL_ERR_NOBUFS},
    {ENOTCONN, VPL_ERR_NOTCONN},
    {ENOTSOCK, VPL_ERR_NOTSOCK},
    {EOPNOTSUPP, VPL_ERR_OPNOTSUPP},
    {EPIPE, VPL_ERR_PIPE},
    {EADDRINUSE, VPL_ERR_ADDRINUSE},
    {EADDRNOTAVAIL, VPL_ERR_ADDRNOTAVAIL},
    {ELOOP, VPL_ERR_LOOP},
    {ENAMETOOLONG, VPL_ERR_NAMETOOLONG},
    {ENOENT, VPL_ERR_NOENT},
    {ENOTDIR, VPL_ERR_NOTDIR},
    {EROFS, VPL_ERR_ROFS},
    {ECONNABORTED, VPL_ERR_CONNABORTED},
    {ENETUNREACH, VPL_ERR_UNREACH},
    {EHOSTUNREACH, VPL_ERR_UNREACH},
    {ENETDOWN, VPL_ERR_NETDOWN},
    {ENETRESET, VPL_ERR_NETRESET},
    {ECONNREFUSED, VPL_ERR_CONNREFUSED},
    {ENOSPC, VPL_ERR_NOSPC},
    {ENOTEMPTY, VPL_ERR_NOTEMPTY},
    {EEXIST, VPL_ERR_EXIST},
    {ENOSYS, VPL_ERR_NOSYS},
    {ENODEV, VPL_ERR_NODEV},
    {ETXTBSY, VPL_ERR_TXTBSY},
    {EXDEV, VPL_ERR_XDEV},
    {EACCES, VPL_ERR_ACCES},
    {ETIMEDOUT, VPL_ERR_TIMEOUT},
};

}  // namespace

extern "C" int VPLError_XlatErrno(int errnum)
{
    for (const ErrnoRow& row : kErrnoTable) {
        if (row.errnum == errnum) {
            return row.code;
        }
    }
    VPL_REPORT(VPL_REPORT_WARNING, "Converting unknown error code %d to VPL_ERR_FAIL.", errnum);
    return VPL_ERR_FAIL;
}
