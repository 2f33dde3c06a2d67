/*
 * The constructor binds a listening socket to a kernel-chosen loopback port and starts one thread
 * that handles connections one at a time. For each, it reads the head, takes the path between the
 * first two spaces, answers from the route table and closes. Route and Requests share that table
 * and the request log with the thread under one mutex, so routes may be added while it runs. The
 * destructor shuts the socket down so the blocked accept fails and the thread ends before join.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests that need a real peer: it serves fixed
// routes, answers 404 otherwise, and records the requests it saw.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvio::test {

class LoopbackHttpServer {
  public:
    struct Response {
        int status = 200;
        std::string body;
        std::string contentType = "application/octet-stream";
    };

    LoopbackHttpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 16);
        thread_ = std::thread([this] { Serve(); });
    }

    ~LoopbackHttpServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }

    void Route(const std::string& path, Response response) {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = std::move(response);
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

  private:
    void Serve() {
        while (!stop_) {
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) break;
            std::string request;
            char buf[4096];
            // Only the head up to the blank line is awaited; a request body is not read, and a
            // peer that closes early leaves whatever arrived.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(client, buf, sizeof(buf), 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            std::string path = "/";
            size_t sp1 = request.find(' ');
            size_t sp2 = request.find(' ', sp1 + 1);
            if (sp1 != std::string::npos && sp2 != std::string::npos)
                path = request.substr(sp1 + 1, sp2 - sp1 - 1);
            // Unrouted paths get this 404. A request without two spaces is looked up and logged as
            // "/".
            Response response{404, "not found", "text/plain"};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(path);
                auto it = routes_.find(path);
                if (it != routes_.end()) response = it->second;
            }
            std::string head = "HTTP/1.1 " + std::to_string(response.status) +
                               " X\r\nContent-Type: " + response.contentType +
                               "\r\nContent-Length: " + std::to_string(response.body.size()) +
                               "\r\nConnection: close\r\n\r\n";
            std::string all = head + response.body;
            size_t sent = 0;
            while (sent < all.size()) {
                // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE, and the loop
                // sends the rest after a partial write.
                ssize_t n = ::send(client, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace zuvio::test
