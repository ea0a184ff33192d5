#include "standin_scripted.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include "hsdi_rpc.pb.h"
#include "rpc.pb.h"
#include "testsupport/wire.h"

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using testsupport::frame;
using testsupport::varint;

namespace standin {

namespace {

std::string now()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    struct tm tm;
    gmtime_r(&secs, &tm);
    char buf[64];
    // UTC time with milliseconds, truncated rather than rounded: tv_nsec 987654321 gives ".987Z"
    // after the seconds.
    size_t n = strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &tm);
    snprintf(buf + n, sizeof(buf) - n, ".%03ldZ", static_cast<long>(ts.tv_nsec / 1000000));
    return buf;
}

// Clears (or leaves unset) one required field somewhere in `m`, adding a
// nested message where that is the only place one can be missing. False when
// the message type has no required field within reach.
bool dropRequiredField(Message& m, int depth)
{
    // A required field at this level is cleared first. Otherwise the message fields are searched
    // depth first, down to depth 4 below the top message.
    const Descriptor* d = m.GetDescriptor();
    const Reflection* r = m.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (f->is_required()) {
            r->ClearField(&m, f);
            return true;
        }
    }
    if (depth >= 4) {
        return false;
    }
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
            continue;
        }
        // Only the first element of a repeated field is tried. An empty field gets a fresh
        // element, which is removed again if nothing could be dropped in it, so a failed search
        // leaves the list as it was.
        if (f->is_repeated()) {
            if (r->FieldSize(m, f) > 0) {
                if (dropRequiredField(*r->MutableRepeatedMessage(&m, f, 0), depth + 1)) return true;
                continue;
            }
            if (dropRequiredField(*r->AddMessage(&m, f), depth + 1)) return true;
            r->RemoveLast(&m, f);
        } else {
            // MutableMessage creates an absent submessage; if nothing was dropped in it, it is
            // cleared again and the response stays unchanged. After a successful drop in such an
            // added submessage, the submessage stays present but lacks its required field.
            const bool had = r->HasField(m, f);
            if (dropRequiredField(*r->MutableMessage(&m, f), depth + 1)) return true;
            if (!had) r->ClearField(&m, f);
        }
    }
    return false;
}

// The request's text for the journal, with every "password" field masked.
void maskPasswords(Message& m)
{
    const Reflection* r = m.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    // ListFields returns only the fields that are set, so masking never adds a password field.
    // Singular string fields named exactly "password" are replaced at any depth.
    r->ListFields(m, &fields);
    for (const FieldDescriptor* f : fields) {
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING && !f->is_repeated() &&
            f->name() == "password") {
            r->SetString(&m, f, "***");
        } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (f->is_repeated()) {
                for (int i = 0; i < r->FieldSize(m, f); ++i) {
                    maskPasswords(*r->MutableRepeatedMessage(&m, f, i));
                }
            } else {
                maskPasswords(*r->MutableMessage(&m, f));
            }
        }
    }
}

std::string requestText(const Message& request, bool showPasswords)
{
    // Masking works on a copy, so the request later passed to the service keeps its password.
    std::unique_ptr<Message> copy(request.New());
    copy->CopyFrom(request);
    if (!showPasswords) {
        maskPasswords(*copy);
    }
    return "{" + copy->ShortDebugString() + "}";
}

const char* statusName(int64_t status)
{
    // The range check stops the cast to int from wrapping a 64-bit status. A number outside the
    // enumeration gives nullptr, and the caller then writes "status=<n>".
    if (status >= INT32_MIN && status <= INT32_MAX &&
        RpcStatus_Status_IsValid(static_cast<int>(status))) {
        return RpcStatus_Status_Name(static_cast<RpcStatus_Status>(status)).c_str();
    }
    return nullptr;
}

}  // namespace

bool Journal::open(const std::string& path)
{
    if (path.empty()) {
        fd_ = STDERR_FILENO;
        return true;
    }
    // With a path, O_NOFOLLOW makes the open fail when the path is a symbolic link, and a newly
    // created file gets mode 0600.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd_ >= 0;
}

void Journal::line(const std::string& text)
{
    // The time is taken before the lock, so lines from concurrent connections can appear slightly
    // out of time order. The loop finishes short writes, and a write error other than EINTR drops
    // the rest of the line.
    std::string out = now() + " " + text + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    const char* p = out.data();
    size_t left = out.size();
    while (left > 0) {
        ssize_t n = write(fd_, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

Answer Scripted::respond(const Received& received)
{
    const std::string& method = received.method;
    std::unique_ptr<Message> request = Service::newRequest(method);
    // A method that is not served here still has its request read, so that
    // the peer sees the answer rather than a reset connection.
    if (!request) {
        request.reset(new hsd::NoParamRequest);
    }
    Answer answer;
    // An unreadable request is closed without an answer and uses up no rule, because rules are
    // taken only after parsing succeeds.
    if (!parseFrame(received.request, *request)) {
        journal_.line("bad " + quote(method) + ": no readable request after the header");
        answer.close = true;
        return answer;
    }

    std::vector<std::string> ruleErrors;
    std::optional<Rule> rule = rules_.take(method, &ruleErrors);
    for (const std::string& e : ruleErrors) {
        journal_.line("rules " + e);
    }
    const Rule* r = rule ? &*rule : nullptr;
    const std::string reqText = requestText(*request, journalPasswords_);

    std::unique_ptr<Message> response = Service::newResponse(method);
    const bool served = response != nullptr;
    if (!response) {
        response.reset(new hsd::NoParamResponse);
    }

    // Decide the status; the method runs only when it will be answered.
    std::optional<int64_t> status = 0;
    std::optional<int32_t> appStatus;
    std::optional<std::string> detail;
    if (r && r->detail) detail = r->detail;
    bool ran = false;
    // The branches run in order of precedence. Close and hang override everything. A nonzero rule
    // status skips the method, and a negative appStatus alone skips it too. An unserved method
    // whose rule gives neither status nor appStatus gets UNKNOWN_METHOD. Otherwise handle() runs
    // and a rule's appStatus replaces its result, so status=0 does not skip the method.
    const bool silent = r && (r->action == Action::Close || r->action == Action::Hang);
    if (silent) {
        // nothing runs, nothing is answered
    } else if (r && r->status && *r->status != 0) {
        status = r->status;
        appStatus = r->appStatus;
    } else if (r && r->appStatus && *r->appStatus < 0) {
        appStatus = r->appStatus;
    } else if (!served && !(r && (r->appStatus || r->status))) {
        status = RpcStatus::UNKNOWN_METHOD;
        if (!detail) detail = "Unknown method: " + method;
    } else {
        appStatus = service_.handle(method, *request, *response, r);
        ran = served;
        if (r && r->appStatus) appStatus = r->appStatus;
    }

    std::string result;
    if (!silent) {
        const char* name = statusName(*status);
        result = name ? name : "status=" + std::to_string(*status);
        if (appStatus) result += " appStatus=" + std::to_string(*appStatus);
        if (detail) result += " detail=" + quote(*detail);

        // A response frame follows only an OK status with no appStatus or a non-negative one. With
        // status=IO_ERROR or appStatus=-1, only the status frame is sent.
        const bool withResponse = *status == 0 && (!appStatus || *appStatus >= 0);
        std::string statusBytes = encodeStatus(status, appStatus, detail);
        std::string responseBytes;
        if (withResponse) {
            response->SerializePartialToString(&responseBytes);
        }
        const Action action = r ? r->action : Action::None;
        if (action == Action::MissingField) {
            if (withResponse) {
                if (dropRequiredField(*response, 0)) {
                    responseBytes.clear();
                    response->SerializePartialToString(&responseBytes);
                    result += " action=missing-field";
                } else {
                    result += " action=missing-field(none in this response)";
                }
            } else {
                // When there is no response to spoil, the status message is encoded without its
                // status field instead.
                statusBytes = encodeStatus(std::nullopt, appStatus, detail);
                result += " action=missing-field(status)";
            }
        }
        std::string& reply = answer.bytes;
        reply = frame(statusBytes);
        if (withResponse && action != Action::CloseAfterStatus) {
            reply += frame(responseBytes);
        }
        if (action == Action::CloseAfterStatus) {
            result += " action=close-after-status";
        } else if (action == Action::Truncate) {
            // Cut the last frame in half; an empty one claims bytes that
            // never come.
            const std::string& last = withResponse ? responseBytes : statusBytes;
            // keep removes the second half of the last payload from the end, rounded up: a 10-byte
            // response loses 5 bytes and a 7-byte one loses 4, while all bytes before that payload
            // stay whole.
            const size_t keep = reply.size() - last.size() + last.size() / 2;
            if (last.empty()) {
                // The reply's final byte is swapped for varint(8).
                reply.pop_back();
                reply += varint(8);
            } else {
                reply.resize(keep);
            }
            result += " action=truncate";
        }
        // The response is journaled only when a served method actually ran, so an unserved
        // method's NoParamResponse is left out.
        if (withResponse && ran) {
            result += " response={" + response->ShortDebugString() + "}";
        }
    } else {
        result = r->action == Action::Hang ? "action=hang" : "action=close";
        // Exactly one of close and hang is set, matching the rule's action.
        answer.close = r->action == Action::Close;
        answer.hang = r->action == Action::Hang;
    }
    // Delay and trickle are passed on in the Answer for close and hang as well, and the journal
    // line notes each one that is set.
    if (r && r->delayMs > 0) {
        result += " delay=" + std::to_string(r->delayMs) + "ms";
        answer.delayMs = r->delayMs;
    }
    if (r && r->trickleMs > 0) {
        result += " trickle=" + std::to_string(r->trickleMs) + "ms";
        answer.trickleMs = r->trickleMs;
    }
    if (r) {
        result += " rule=" + quote(r->text);
    }
    journal_.line("call " + method + " " + reqText + " => " + result + " | " + service_.describe());
    return answer;
}

}  // namespace standin
