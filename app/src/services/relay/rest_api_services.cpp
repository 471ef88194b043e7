#include "src/services/relay/rest_api_services.h"

#include "src/services/rest_api_constants.h"

namespace orvina::RestApiServices {

QCoro::Task<platform::http::Response> authorizedFormPut(platform::Clock& clock, IdTokenProvider& idTokens, QString url,
                                                        platform::http::FormFields form,
                                                        std::optional<qint64> deadlineMs) {
    return authorizedFormPut(clock, idTokens, std::move(url), platform::http::EncodedForm{platform::http::encodeForm(form)},
                             deadlineMs);
}

QCoro::Task<platform::http::Response> authorizedFormPut(platform::Clock& clock, IdTokenProvider& idTokens, QString url,
                                                        platform::http::EncodedForm form,
                                                        std::optional<qint64> deadlineMs) {
    auto tokenRequest = idTokens.getIdToken();
    const QString token = co_await tokenRequest;
    // The time left is taken after the token, which may have been refreshed.
    const platform::http::Limits limits =
        deadlineMs ? platform::http::limitsUntil(clock, *deadlineMs) : platform::http::Limits{};
    auto putting =
        platform::http::putForm(clock, QUrl(url), std::move(form),
                                {{QStringLiteral("authorization"), QStringLiteral("Bearer ") + token}}, limits);
    co_return co_await putting;
}

QCoro::Task<int> apiAssistantQuotaRequest(platform::Clock& clock, IdTokenProvider& idTokens, platform::http::FormFields form) {
    auto putting = authorizedFormPut(clock, idTokens, RestApiConstants::API_LINK_ASSISTANT_QUOTA(), std::move(form));
    const platform::http::Response response = co_await putting;
    co_return response.status;
}

}  // namespace orvina::RestApiServices
