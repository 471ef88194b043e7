#include "src/services/relay/rest_api_services.h"

#include "src/services/relay/id_token_provider.h"

namespace orvina::RestApiServices {

QCoro::Task<platform::http::Response> authorizedFormPut(QString url, platform::http::FormFields form) {
    auto tokenRequest = idTokenProvider().getIdToken();
    const QString token = co_await tokenRequest;
    auto putting = platform::http::putForm(QUrl(url), std::move(form),
                                           {{QStringLiteral("authorization"), QStringLiteral("Bearer ") + token}});
    co_return co_await putting;
}

}  // namespace orvina::RestApiServices
