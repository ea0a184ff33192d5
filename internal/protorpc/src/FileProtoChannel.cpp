/*
 * Pairs an input and an output stream on one descriptor and reports their failures through their
 * error numbers alone. Only the input stream may close the descriptor, so destruction flushes
 * output first. A deadline set here applies to both streams alike.
 */
#include "FileProtoChannel.h"

#include <stdio.h>

#include "FdInputStream.h"
#include "FdOutputStream.h"
#include "vpl_error.h"

namespace {

const int kBlockSize = 8192;

// "Error %d: " and the system's text for the error number.
void describeErrno(int err, std::string& detail)
{
    char text[128];
    char prefix[32];
    // The number goes in first, so the detail still names the error when the system offers no text
    // for it.
    snprintf(prefix, sizeof(prefix), "Error %d: ", err);
    detail = prefix;
    const char* s = VPL_strerror_errno(err, text, sizeof(text));
    if (s != nullptr) {
        detail += s;
    }
}

}  // namespace

FileProtoChannel::FileProtoChannel(int fd, bool closeOnDelete, bool /*ignoredFlag*/)
    : input_(new FdInputStream(fd, kBlockSize)), output_(new FdOutputStream(fd, kBlockSize))
{
    // The output stream never closes the descriptor, so this code closes it at most once.
    input_->SetCloseOnDelete(closeOnDelete);
}

FileProtoChannel::~FileProtoChannel()
{
    // Write out the buffered output before the input stream may close the
    // descriptor.
    output_.reset();
    input_.reset();
}

void FileProtoChannel::setDeadline(VPLTime_t deadline)
{
    input_->SetDeadline(deadline);
    output_->SetDeadline(deadline);
}

bool FileProtoChannel::inputStreamError() const
{
    // The end of the stream records no error number, so it is not reported as an error here.
    return input_->GetErrno() != 0;
}

void FileProtoChannel::inputStreamErrorDetail(std::string& detail) const
{
    int err = input_->GetErrno();
    if (err != 0) {
        describeErrno(err, detail);
    }
}

bool FileProtoChannel::outputStreamError() const
{
    return output_->GetErrno() != 0;
}

void FileProtoChannel::outputStreamErrorDetail(std::string& detail) const
{
    int err = output_->GetErrno();
    if (err != 0) {
        describeErrno(err, detail);
    }
}

bool FileProtoChannel::flushOutputStream()
{
    return output_->Flush();
}

google::protobuf::io::ZeroCopyInputStream* FileProtoChannel::inputStream()
{
    return input_.get();
}

google::protobuf::io::ZeroCopyOutputStream* FileProtoChannel::outputStream()
{
    return output_.get();
}
