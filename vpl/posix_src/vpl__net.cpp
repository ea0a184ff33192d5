// Network addresses: host name resolution, this machine's addresses, the
// default gateway and address printing. All addresses are IPv4 in network
// byte order.

#include "vpl_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>

#include "vpl_error.h"
#include "vpl_internal.h"
#include "vpl_time.h"

namespace {

// Bounds both the SIOCGIFCONF request buffer and the number of addresses VPLNet_GetLocalAddrList
// hands back, so a caller's addrs and netmasks arrays need room for this many entries.
const int kMaxLocalAddrs = 8;
VPLNet_addr_t loopbackAddr()
{
    return htonl(INADDR_LOOPBACK);
}

// Lists the interfaces that have an IPv4 address, at most eight of them.
// Returns the number listed, or -1 with errno set (the socket is closed).
int listInterfaces(int fd, struct ifreq* reqs)
{
    struct ifconf ifc;
    memset(&ifc, 0, sizeof(ifc));
    // ifc_len goes in as the buffer size in bytes and comes back as the bytes the kernel filled.
    // For example, three interfaces give 3 * sizeof(struct ifreq), which divides to 3.
    ifc.ifc_len = (int)(kMaxLocalAddrs * sizeof(struct ifreq));
    ifc.ifc_req = reqs;
    if (ioctl(fd, SIOCGIFCONF, &ifc) < 0) {
        return -1;
    }
    return ifc.ifc_len / (int)sizeof(struct ifreq);
}

// Copying into a sockaddr_in avoids reading the generic sockaddr through the wrong type. The
// caller must already know the family is AF_INET. The address stays in network byte order.
VPLNet_addr_t ipv4Of(const struct sockaddr* sa)
{
    struct sockaddr_in sin;
    memcpy(&sin, sa, sizeof(sin));
    return sin.sin_addr.s_addr;
}

}  // namespace

extern "C" {

VPLNet_addr_t VPLNet_GetAddr(const char* hostName)
{
    if (hostName == NULL) {
        return VPLNET_ADDR_INVALID;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    struct addrinfo* answers = NULL;
    if (getaddrinfo(hostName, NULL, &hints, &answers) != 0 || answers == NULL) {
        return VPLNET_ADDR_INVALID;
    }

    // The first pass only counts non-loopback IPv4 answers, duplicates included, to size the array
    // for the second pass. lastIpv4 is the fallback result.
    VPLNet_addr_t lastIpv4 = VPLNET_ADDR_INVALID;
    int candidates = 0;
    for (struct addrinfo* a = answers; a != NULL; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == NULL) {
            continue;
        }
        lastIpv4 = ipv4Of(a->ai_addr);
        if (lastIpv4 != loopbackAddr()) {
            candidates++;
        }
    }
    // With no non-loopback answer, the result is the last IPv4 answer seen: loopback, or
    // VPLNET_ADDR_INVALID when the resolver returned no IPv4 entry at all.
    if (candidates == 0) {
        freeaddrinfo(answers);
        return lastIpv4;
    }

    // Several addresses: pick one of the distinct ones at random, so that
    // callers spread over a host's addresses.
    VPLNet_addr_t* distinct = new (std::nothrow) VPLNet_addr_t[candidates];
    // If the allocation fails, the result is the last IPv4 answer rather than a random pick.
    if (distinct == NULL) {
        freeaddrinfo(answers);
        return lastIpv4;
    }
    int count = 0;
    for (struct addrinfo* a = answers; a != NULL; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == NULL) {
            continue;
        }
        VPLNet_addr_t addr = ipv4Of(a->ai_addr);
        if (addr == loopbackAddr()) {
            continue;
        }
        // The duplicate check is a linear scan, so count never exceeds candidates. The first
        // non-loopback address is always new, so count is at least 1 by the modulo below.
        bool seen = false;
        for (int i = 0; i < count && !seen; i++) {
            seen = distinct[i] == addr;
        }
        if (!seen) {
            distinct[count++] = addr;
        }
    }
    freeaddrinfo(answers);
    // The timestamp shifted right by 7 bits is mixed with rand(). For example, count 3 and pick 10
    // select distinct[1].
    uint64_t pick = ((uint64_t)VPLTime_GetTimeStamp() >> 7) ^ (uint64_t)rand();
    VPLNet_addr_t chosen = distinct[pick % (uint64_t)count];
    delete[] distinct;
    return chosen;
}

// Returns the number of addresses found, -1 for a NULL addrs, or a negative platform code. Results
// are gathered in local arrays and copied out only after the socket is closed, so on any error
// addrs and netmasks are left untouched.
int VPLNet_GetLocalAddrList(VPLNet_addr_t* addrs, VPLNet_addr_t* netmasks)
{
    if (addrs == NULL) {
        return -1;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return VPLError_priv_Xlat(errno);
    }
    struct ifreq reqs[kMaxLocalAddrs];
    memset(reqs, 0, sizeof(reqs));
    int listed = listInterfaces(fd, reqs);
    if (listed < 0) {
        int err = errno;
        close(fd);
        return VPLError_priv_Xlat(err);
    }

    VPLNet_addr_t foundAddrs[kMaxLocalAddrs];
    VPLNet_addr_t foundMasks[kMaxLocalAddrs];
    int found = 0;
    for (int i = 0; i < listed && found < kMaxLocalAddrs; i++) {
        // The queries overwrite the request's address: work on a copy.
        struct ifreq req;
        memcpy(&req, &reqs[i], sizeof(req));
        if (ioctl(fd, SIOCGIFFLAGS, &req) < 0) {
            int err = errno;
            close(fd);
            return VPLError_priv_Xlat(err);
        }
        // Interfaces that are down, and loopback interfaces, are skipped before any netmask query.
        if (!(req.ifr_flags & IFF_UP) || (req.ifr_flags & IFF_LOOPBACK)) {
            continue;
        }
        // The mask stays VPLNET_ADDR_INVALID when no netmasks array was given or when the reported
        // mask is not IPv4.
        VPLNet_addr_t mask = VPLNET_ADDR_INVALID;
        if (netmasks != NULL) {
            // The SIOCGIFFLAGS call above overwrote the request's union, so the interface entry is
            // copied afresh before asking for the netmask.
            memcpy(&req, &reqs[i], sizeof(req));
            if (ioctl(fd, SIOCGIFNETMASK, &req) < 0) {
                int err = errno;
                close(fd);
                return VPLError_priv_Xlat(err);
            }
            if (req.ifr_netmask.sa_family == AF_INET) {
                mask = ipv4Of(&req.ifr_netmask);
            }
        }
        if (reqs[i].ifr_addr.sa_family != AF_INET) {
            continue;
        }
        VPLNet_addr_t addr = ipv4Of(&reqs[i].ifr_addr);
        if (addr == 0 || addr == loopbackAddr()) {
            continue;
        }
        foundAddrs[found] = addr;
        foundMasks[found] = mask;
        found++;
    }
    close(fd);
    for (int i = 0; i < found; i++) {
        addrs[i] = foundAddrs[i];
        if (netmasks != NULL) {
            netmasks[i] = foundMasks[i];
        }
    }
    return found;
}

// Returns the first interface that is up, not loopback and IPv4 with a nonzero, non-loopback
// address. A failed flag query skips that interface instead of failing. If none qualifies, it
// returns the last address read, or 0 when no address was read.
VPLNet_addr_t VPLNet_GetLocalAddr(void)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return VPLNET_ADDR_INVALID;
    }
    struct ifreq reqs[kMaxLocalAddrs];
    memset(reqs, 0, sizeof(reqs));
    int listed = listInterfaces(fd, reqs);
    if (listed < 0) {
        close(fd);
        return VPLNET_ADDR_INVALID;
    }
    VPLNet_addr_t last = 0;
    for (int i = 0; i < listed; i++) {
        struct ifreq req;
        memcpy(&req, &reqs[i], sizeof(req));
        if (ioctl(fd, SIOCGIFFLAGS, &req) < 0) {
            continue;
        }
        if (!(req.ifr_flags & IFF_UP) || (req.ifr_flags & IFF_LOOPBACK) ||
            reqs[i].ifr_addr.sa_family != AF_INET) {
            continue;
        }
        last = ipv4Of(&reqs[i].ifr_addr);
        if (last != 0 && last != loopbackAddr()) {
            close(fd);
            return last;
        }
    }
    close(fd);
    return last;
}

// Every row that parses into eight fields with a nonzero gateway overwrites the result, so the
// last such row in the route table wins. If there is none, or the file cannot be opened, the
// result is VPLNET_ADDR_INVALID.
VPLNet_addr_t VPLNet_GetDefaultGateway(void)
{
    FILE* f = fopen("/proc/net/route", "r");
    if (f == NULL) {
        return VPLNET_ADDR_INVALID;
    }
    VPLNet_addr_t gateway = VPLNET_ADDR_INVALID;
    char line[256];
    while (fgets(line, sizeof(line), f) != NULL) {
        char iface[256];
        unsigned int dest, gw, flags, refCnt, mask;
        int use, metric;
        // The heading line and anything else without the eight fields is
        // skipped. The addresses are hexadecimal in network byte order.
        if (sscanf(line, "%255s %x %x %x %u %d %d %x %*d %*d %*d\n", iface, &dest, &gw, &flags,
                   &refCnt, &use, &metric, &mask) != 8) {
            continue;
        }
        if (gw != 0) {
            // The parsed hexadecimal value is stored without a byte swap, since the table already
            // holds it in network order.
            gateway = gw;
        }
    }
    fclose(f);
    return gateway;
}

// count is the size of dest in bytes. inet_ntop needs 16 bytes for the longest dotted quad plus
// its terminator. On failure dest is zeroed and NULL returned.
char* VPLNet_Ntop(const VPLNet_addr_t* src, char* dest, size_t count)
{
    if (src == NULL || dest == NULL || count == 0) {
        return NULL;
    }
    if (inet_ntop(AF_INET, src, dest, (socklen_t)count) == NULL) {
        memset(dest, 0, count);
        return NULL;
    }
    return dest;
}

}  // extern "C"
