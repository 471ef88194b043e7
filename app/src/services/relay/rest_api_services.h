#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/http/http_client.h"
#include "src/services/relay/id_token_provider.h"

namespace orvina::RestApiServices {

// The request every account call, relay call and usage report makes: the ID
// token of the signed-in user from idTokens, then a PUT of the form (URL-encoded, UTF-8)
// with the one header "authorization: Bearer <token>", under the HTTP
// layer's time limits (measured on clock), or done by deadlineMs (on clock)
// when given. Throws when nobody is signed in or the token request fails (nothing
// is sent then) and platform::http::HttpError on a transport failure.
QCoro::Task<platform::http::Response> authorizedFormPut(platform::Clock& clock, IdTokenProvider& idTokens, QString url,
                                                        platform::http::FormFields form,
                                                        std::optional<qint64> deadlineMs = std::nullopt);
// The same with a form already encoded.
QCoro::Task<platform::http::Response> authorizedFormPut(platform::Clock& clock, IdTokenProvider& idTokens, QString url,
                                                        platform::http::EncodedForm form,
                                                        std::optional<qint64> deadlineMs = std::nullopt);

// The usage report's PUT to the quota endpoint; gives the HTTP status. Fails
// as authorizedFormPut does.
QCoro::Task<int> apiAssistantQuotaRequest(platform::Clock& clock, IdTokenProvider& idTokens, platform::http::FormFields form);

// One relay call: status 200 gives what parse makes of the body text; any
// other status gives no answer. The failures of authorizedFormPut and of
// parse reach the caller.
template <class T, class Form = platform::http::FormFields>
QCoro::Task<std::optional<T>> apiActionRequest(platform::Clock& clock, IdTokenProvider& idTokens, QString url, Form form,
                                               std::function<T(const QString&)> parse) {
    auto putting = authorizedFormPut(clock, idTokens, std::move(url), std::move(form));
    const platform::http::Response response = co_await putting;
    if (response.status != 200) co_return std::nullopt;
    co_return parse(response.text());
}

}  // namespace orvina::RestApiServices
