// Small records that most directory-service requests and responses embed,
// with their encodings as fields of the enclosing message.
#pragma once

#include "testsupport/wire_table.h"
#include "vuvev_vs_directory_service_types.pb.h"

#include <string>

namespace vs_fixtures {

// A complete session: handle 1 and a present, empty service ticket.
inline void FillSession(vuvev::vsDirectory::SessionInfo* s)
{
    s->set_sessionhandle(1);
    s->set_serviceticket("");
}

// Nothing more to fill.
struct NoFields {
    template <class M>
    void operator()(M&) const
    {
    }
};

// A builder for a request of type M that carries the complete session, with
// the rest filled by `fill`.
template <class M, class Fill = NoFields>
testsupport::Builder WithSession(Fill fill = {})
{
    return testsupport::New<M>([fill](M& m) {
        FillSession(m.mutable_session());
        fill(m);
    });
}

// The same, but the session has only its handle: its ticket is missing.
template <class M, class Fill = NoFields>
testsupport::Builder WithTicketlessSession(Fill fill = {})
{
    return testsupport::New<M>([fill](M& m) {
        m.mutable_session()->set_sessionhandle(1);
        fill(m);
    });
}

// A builder for a response of type M whose error has code 0 (success), with
// the rest filled by `fill`.
template <class M, class Fill = NoFields>
testsupport::Builder OkResponse(Fill fill = {})
{
    return testsupport::New<M>([fill](M& m) {
        m.mutable_error()->set_errorcode(0);
        fill(m);
    });
}

// That session as field 1 (key 0a) of a request.
inline const std::string kSession = "0a 0b 09 01 00 00 00 00 00 00 00 12 00";
// An error with code 0 as field 1 of a response.
inline const std::string kOk = "0a 02 08 00";
// The eight bytes of a fixed64 zero.
inline const std::string kZero8 = "00 00 00 00 00 00 00 00";

}  // namespace vs_fixtures
