#pragma once

#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

#include "src/model/orvi_user/orvi_user.h"

namespace orvina::platform {
class AuthService;
}

namespace orvina {

class FirebaseAuthServices {
public:
    // Asks the backend for the record of the user signed in at auth: a PUT of the form "user_no" (the user id), "device_id" (the
    // device identifier, or empty). nullptr when nobody is signed in, the
    // e-mail address is not verified, the request fails or is refused (each
    // of these three signs out; a transport failure is reported to the crash
    // reporter first), or the answer is no readable record (still signed in
    // then). A failure to read the URL, the device identifier or the ID token
    // reaches the caller. Time limits are measured on clock; with a deadline
    // (milliseconds on clock) the request must be done by then. A request that runs out of
    // time or cannot reach the service is a transport failure, unless the
    // caller passes timedOut: then the session is kept for a later attempt
    // and *timedOut set (the service gave no answer to go by).
    static QCoro::Task<OrviUserPtr> signInRequest(platform::Clock& clock, platform::AuthService& auth,
                                                  std::optional<qint64> deadlineMs = std::nullopt,
                                                  bool* timedOut = nullptr);
};

}  // namespace orvina
