#include "fake_http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/read.hpp>

#include <cctype>
#include <stdexcept>

namespace talvoro::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A certificate for 127.0.0.1 signed by itself: no client that checks certificates trusts it.
std::unique_ptr<asio::ssl::context> self_signed_context() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    if (SSL_CTX_use_certificate(ctx->native_handle(), cert) != 1 ||
        SSL_CTX_use_PrivateKey(ctx->native_handle(), key) != 1)
        throw std::runtime_error("cannot set up the test certificate");
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

template <class Stream>
asio::awaitable<void> serve(Stream stream, tcp::socket& socket, const std::function<Reply(Received)>& script) {
    (void)socket;
    std::string buffer;
    auto [ec, n] = co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer), "\r\n\r\n",
                                                   asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    Received request;
    request.at = std::chrono::steady_clock::now();
    request.head = buffer.substr(0, n);
    buffer.erase(0, n);
    // "GET /path HTTP/1.1"
    auto first_space = request.head.find(' ');
    auto second_space = request.head.find(' ', first_space + 1);
    request.method = request.head.substr(0, first_space);
    request.path = request.head.substr(first_space + 1, second_space - first_space - 1);
    const std::size_t length = std::stoul(request.header("Content-Length").value_or("0"));
    if (buffer.size() < length) {
        const std::size_t have = buffer.size();
        buffer.resize(length);
        auto [rec, rn] = co_await asio::async_read(stream, asio::buffer(buffer.data() + have, length - have),
                                                   asio::as_tuple(asio::use_awaitable));
        if (rec) buffer.resize(have + rn);
    }
    request.body = buffer.substr(0, length);
    Reply reply = script(std::move(request));
    if (reply.delay.count() > 0) {
        asio::steady_timer wait(co_await asio::this_coro::executor, reply.delay);
        co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    if (!reply.bytes.empty()) {
        auto [wec, wn] =
            co_await asio::async_write(stream, asio::buffer(reply.bytes), asio::as_tuple(asio::use_awaitable));
        if (wec) co_return;
    }
    if (reply.hold) {
        // Until the server stops.
        asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

}  // namespace

std::optional<std::string> Received::header(std::string_view name) const {
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view line(head.data() + start, (end == std::string::npos ? head.size() : end) - start);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && colon == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < colon && same; ++i)
                same = std::tolower(static_cast<unsigned char>(line[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            if (same) {
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
                return std::string(value);
            }
        }
        at = end;
    }
    return std::nullopt;
}

namespace {
std::unique_ptr<asio::ssl::context> context_from(const TlsFiles& tls) {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    ctx->use_certificate_chain_file(tls.certificate_chain);
    ctx->use_private_key_file(tls.private_key, asio::ssl::context::pem);
    return ctx;
}
}  // namespace

namespace {
FakeHttpServer::RequestScript by_path(FakeHttpServer::Script script) {
    return [script = std::move(script)](const Received& r) { return script(r.path); };
}
}  // namespace

FakeHttpServer::FakeHttpServer(Script script, bool tls)
    : FakeHttpServer(by_path(std::move(script)), tls ? self_signed_context() : nullptr) {}

FakeHttpServer::FakeHttpServer(Script script, const TlsFiles& tls)
    : FakeHttpServer(by_path(std::move(script)), context_from(tls)) {}

FakeHttpServer::FakeHttpServer(RequestScript script) : FakeHttpServer(std::move(script), nullptr) {}

Reply FakeHttpServer::answer(Received request) {
    ++requests_;
    {
        std::lock_guard lock(received_mutex_);
        received_.push_back(request);
    }
    return script_(request);
}

std::vector<Received> FakeHttpServer::received() const {
    std::lock_guard lock(received_mutex_);
    return received_;
}

FakeHttpServer::FakeHttpServer(RequestScript script, std::unique_ptr<boost::asio::ssl::context> tls)
    : tls_(std::move(tls)),
      script_(std::move(script)),
      acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(
        io_,
        [this]() -> asio::awaitable<void> {
            for (;;) {
                auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
                if (ec) co_return;
                ++connections_;
                auto owned = std::make_shared<tcp::socket>(std::move(socket));
                asio::co_spawn(
                    io_,
                    [this, owned]() -> asio::awaitable<void> {
                        const std::function<Reply(Received)> answer = [this](Received r) {
                            return this->answer(std::move(r));
                        };
                        if (tls_) {
                            asio::ssl::stream<tcp::socket&> stream(*owned, *tls_);
                            auto [hec] = co_await stream.async_handshake(asio::ssl::stream_base::server,
                                                                         asio::as_tuple(asio::use_awaitable));
                            if (hec) co_return;
                            co_await serve<asio::ssl::stream<tcp::socket&>&>(stream, *owned, answer);
                        } else {
                            co_await serve<tcp::socket&>(*owned, *owned, answer);
                        }
                    },
                    asio::detached);
            }
        },
        asio::detached);
    thread_ = std::thread([this] { io_.run(); });
}

FakeHttpServer::~FakeHttpServer() {
    io_.stop();
    thread_.join();
}

std::string FakeHttpServer::url(std::string_view path) const {
    return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, path);
}

Reply FakeHttpServer::status(int code, std::string_view reason) {
    return {fmt::format("HTTP/1.1 {} {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", code, reason)};
}

Reply FakeHttpServer::redirect(std::string_view location) {
    return {
        fmt::format("HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", location)};
}

unsigned short refused_port() {
    asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto port = a.local_endpoint().port();
    a.close();
    return port;
}

}  // namespace talvoro::testing
