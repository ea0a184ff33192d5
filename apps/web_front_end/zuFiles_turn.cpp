// The order of the web front end's actions on the NAS.

#include "zuFiles_turn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "vpl_time.h"

const char kTurnFolder[] = "/tmp/zuFiles.turns";

namespace {

// How often a wait tries its lock again. A blocking flock cannot be bounded
// without a signal to cut it short; trying again at this pace costs nothing
// and keeps every wait to its deadline. The folder's lock is held only for a
// moment at a time (to take a ticket, or to list them), so its waits try
// more often.
const VPLTime_t kRetryInterval = 20 * 1000;
const VPLTime_t kFolderRetryInterval = 1000;
// How many names a listing reads between looks at the clock.
const int kNamesPerClockLook = 64;

// A descriptor, closed when it goes unless released.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string failure(const std::string& what, int err)
{
    return what + ": " + strerror(err);
}

enum class Lock { Locked, TimedOut, Failed };

// Locks `fd` (LOCK_EX or LOCK_SH) as soon as it can, until `deadline`,
// trying every `interval`.
Lock lockBy(int fd, int how, VPLTime_t deadline, VPLTime_t interval = kRetryInterval)
{
    for (;;) {
        if (flock(fd, how | LOCK_NB) == 0) {
            return Lock::Locked;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return Lock::Failed;
        }
        const VPLTime_t now = VPLTime_GetTimeStamp();
        if (now >= deadline) {
            return Lock::TimedOut;
        }
        VPLThread_Sleep(std::min(interval, deadline - now));
    }
}

// The folder, made when missing if `make` says so; -1 (with `why`) when it
// cannot be had or is not safe to use: another user could then take the
// turns or point them elsewhere. `missing` tells a folder that is not
// there (and was not to be made).
int openFolder(bool make, std::string& why, bool* missing = nullptr)
{
    if (make && mkdir(kTurnFolder, 0700) != 0 && errno != EEXIST) {
        why = failure(std::string("cannot make ") + kTurnFolder, errno);
        return -1;
    }
    Fd dir(open(kTurnFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        if (missing != nullptr && errno == ENOENT) {
            // Nothing to say: a page request's most common case, kept
            // cheap.
            *missing = true;
            return -1;
        }
        // A link, or anything but a folder, fails here too.
        why = failure(std::string("cannot open ") + kTurnFolder, errno);
        return -1;
    }
    const std::string folder = kTurnFolder;
    struct stat st;
    if (fstat(dir.get(), &st) != 0) {
        why = failure("cannot read " + folder, errno);
        return -1;
    }
    if (st.st_uid != geteuid()) {
        why = folder + " belongs to another user";
        return -1;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = folder + " may be written by other users";
        return -1;
    }
    return dir.release();
}

// Takes the folder's lock (LOCK_EX to take a ticket, LOCK_SH to list them)
// until `deadline`: Taken once it is held, NotInTime, or Unordered (with
// `why`).
Turn lockFolder(int dir, int how, VPLTime_t deadline, std::string& why)
{
    switch (lockBy(dir, how, deadline, kFolderRetryInterval)) {
    case Lock::Locked: return Turn::Taken;
    case Lock::TimedOut: return Turn::NotInTime;
    case Lock::Failed: break;
    }
    why = failure(std::string("cannot lock ") + kTurnFolder, errno);
    return Turn::Unordered;
}

// A ticket file's number, from its name; false for any other name.
bool ticketNumber(const char* name, unsigned long long& number)
{
    const size_t length = strlen(name);
    if (length == 0 || length > 20 || strspn(name, "0123456789") != length) {
        return false;
    }
    errno = 0;
    number = strtoull(name, nullptr, 10);
    return errno == 0;
}

// The ticket numbers in the folder, lowest first: Taken, else NotInTime
// when the listing runs past `deadline`, or Unordered (with `why`).
Turn listTickets(int dir, std::vector<unsigned long long>& tickets, VPLTime_t deadline,
                 std::string& why)
{
    const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing < 0 ? nullptr : fdopendir(listing);
    if (d == nullptr) {
        why = failure(std::string("cannot list ") + kTurnFolder, errno);
        if (listing >= 0) {
            close(listing);
        }
        return Turn::Unordered;
    }
    int names = 0;
    while (const struct dirent* entry = readdir(d)) {
        unsigned long long n = 0;
        if (ticketNumber(entry->d_name, n)) {
            tickets.push_back(n);
        }
        if (++names % kNamesPerClockLook == 0 && VPLTime_GetTimeStamp() >= deadline) {
            closedir(d);
            return Turn::NotInTime;
        }
    }
    closedir(d);
    std::sort(tickets.begin(), tickets.end());
    return Turn::Taken;
}

// Takes the next ticket, under the lock of the folder (held by the caller):
// the number after the highest one there, whose file is made and locked by
// this process. The number comes from the files themselves, not from a
// count kept beside them, so that it holds when nothing can be written in
// the folder (a full temporary folder: empty files can still be made) and
// whatever else lies there. A ticket is removed only once its process has
// ended, by an action with a higher number, so the highest one there
// belongs to the last action given a ticket and is above every process that
// still holds or waits for a turn. `earlier` receives the tickets below
// this one: all were made before it, so none can come later.
Turn takeTicket(int dir, Fd& own, std::vector<unsigned long long>& earlier, VPLTime_t deadline,
                std::string& why)
{
    const Turn listed = listTickets(dir, earlier, deadline, why);
    if (listed != Turn::Taken) {
        return listed;
    }
    const unsigned long long highest = earlier.empty() ? 0 : earlier.back();
    if (highest == ULLONG_MAX) {
        why = std::string("no free ticket in ") + kTurnFolder;
        return Turn::Unordered;
    }
    Fd fd(openat(dir, std::to_string(highest + 1).c_str(),
                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        why = failure(std::string("cannot make a ticket in ") + kTurnFolder, errno);
        return Turn::Unordered;
    }
    // A new file: nobody else holds it.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        why = failure(std::string("cannot lock a ticket in ") + kTurnFolder, errno);
        return Turn::Unordered;
    }
    own.reset(fd.release());
    return Turn::Taken;
}

// Waits until the process of each ticket in `tickets` has ended (its lock
// is free). A file of a ticket's name that is not one of this file's
// tickets (a link, a socket, a first-in-first-out file) holds nobody up (a
// first-in-first-out file is opened without waiting for a writer, and
// nobody holds its lock). With `remove` (an action's wait for the tickets
// before its own), each ticket goes once its process has ended, and so
// does such a file; a page view removes nothing.
Turn waitForTickets(int dir, const std::vector<unsigned long long>& tickets, VPLTime_t deadline,
                    bool remove, std::string& why)
{
    for (const unsigned long long n : tickets) {
        const std::string name = std::to_string(n);
        Fd fd(openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno == ENOENT) {
                // It has ended, and an action after it removed its ticket.
                continue;
            }
            if (errno == ELOOP || errno == ENXIO) {
                // A link or a socket.
                if (remove) {
                    unlinkat(dir, name.c_str(), 0);
                }
                continue;
            }
            why = failure("cannot open " + std::string(kTurnFolder) + "/" + name, errno);
            return Turn::Unordered;
        }
        switch (lockBy(fd.get(), LOCK_SH, deadline)) {
        case Lock::Locked: break;
        case Lock::TimedOut: return Turn::NotInTime;
        case Lock::Failed:
            why = failure("cannot lock " + std::string(kTurnFolder) + "/" + name, errno);
            return Turn::Unordered;
        }
        if (remove) {
            unlinkat(dir, name.c_str(), 0);
        }
    }
    return Turn::Taken;
}

// A page view's reading of a step that an action would take as `turn`.
UnderWay underWay(Turn turn)
{
    switch (turn) {
    case Turn::Taken: return UnderWay::Ended;
    case Turn::NotInTime: return UnderWay::NotInTime;
    case Turn::Unordered: return UnderWay::Unknown;
    }
    return UnderWay::Unknown;
}

}  // namespace

TurnTicket::~TurnTicket()
{
    if (dir_ >= 0) {
        close(dir_);
    }
}

Turn TurnTicket::take(VPLTime_t deadline, std::string& why)
{
    Fd dir(openFolder(true, why));
    if (dir.get() < 0) {
        return Turn::Unordered;
    }
    // One action at a time takes its ticket.
    const Turn locked = lockFolder(dir.get(), LOCK_EX, deadline, why);
    if (locked != Turn::Taken) {
        return locked;
    }
    Fd own;
    earlier_.clear();
    const Turn turn = takeTicket(dir.get(), own, earlier_, deadline, why);
    flock(dir.get(), LOCK_UN);
    if (turn != Turn::Taken) {
        return turn;
    }
    // Held until the process ends: its descriptor stays open (and is closed
    // by the kernel, whatever ends the process). Later actions wait for it:
    // one that runs unordered as well, and one whose turn did not come,
    // which ends at once.
    own.release();
    dir_ = dir.release();
    return Turn::Taken;
}

Turn TurnTicket::wait(VPLTime_t deadline, std::string& why)
{
    return waitForTickets(dir_, earlier_, deadline, true, why);
}

Turn TakeTurn(VPLTime_t deadline, std::string& why)
{
    TurnTicket ticket;
    const Turn turn = ticket.take(deadline, why);
    return turn == Turn::Taken ? ticket.wait(deadline, why) : turn;
}

UnderWay WaitForActionsUnderWay(VPLTime_t deadline, std::string& why)
{
    bool missing = false;
    Fd dir(openFolder(false, why, &missing));
    if (dir.get() < 0) {
        // No folder: no action has taken a ticket, so none is under way.
        return missing ? UnderWay::Ended : UnderWay::Unknown;
    }
    // Shared with other page views; an action takes its ticket (makes its
    // file and locks it) under the folder's lock alone, so each ticket
    // listed here is locked by its action already, or that has ended.
    const Turn locked = lockFolder(dir.get(), LOCK_SH, deadline, why);
    if (locked != Turn::Taken) {
        return underWay(locked);
    }
    std::vector<unsigned long long> tickets;
    const Turn listed = listTickets(dir.get(), tickets, deadline, why);
    flock(dir.get(), LOCK_UN);
    if (listed != Turn::Taken) {
        return underWay(listed);
    }
    return underWay(waitForTickets(dir.get(), tickets, deadline, false, why));
}
