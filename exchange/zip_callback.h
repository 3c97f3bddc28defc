#pragma once

// What the libzip sources of our own (functions libzip calls to read or write a file)
// share: how a failure is told to libzip and kept for us. An exception must not cross
// libzip's C frames, so a source's answer is given through zip_callback(), which keeps it.

#include <zip.h>

#include <QString>

#include <exception>

namespace tarvik {

// What a callback of ours failed with, for libzip to ask about (ZIP_SOURCE_ERROR) and for
// us to throw once libzip gives up.
struct CallbackFailure {
    zip_error_t error;
    std::exception_ptr exception;
    QString message;

    CallbackFailure() { zip_error_init(&error); }
    ~CallbackFailure() { zip_error_fini(&error); }
    CallbackFailure(const CallbackFailure &) = delete;
    CallbackFailure &operator=(const CallbackFailure &) = delete;

    zip_int64_t fail(int code, const QString &why = {})
    {
        zip_error_set(&error, code, 0);
        if (!why.isEmpty())
            message = why;
        return -1;
    }
    zip_int64_t caught()
    {
        exception = std::current_exception();
        return fail(ZIP_ER_INTERNAL);
    }
    zip_int64_t to_data(void *data, zip_uint64_t len) { return zip_error_to_data(&error, data, len); }
};

// The function to hand zip_source_function_create() for a `Source` with a member
// `CallbackFailure failure` and `zip_int64_t run(void *, zip_uint64_t, zip_source_cmd_t)`.
template <typename Source> zip_int64_t zip_callback(void *self, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto &source = *static_cast<Source *>(self);
    try {
        return source.run(data, len, cmd);
    } catch (...) {
        return source.failure.caught();
    }
}

} // namespace tarvik
