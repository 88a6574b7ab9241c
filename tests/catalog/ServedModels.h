#pragma once
// A loopback server that serves one small model file (its bytes known, so its size and digest check), the same file
// held half-way at a gate until the test opens it, and refuses another (HTTP 404), with the manifest records that
// point at each.

#include "catalog/ManifestFixture.h"
#include "platform/crypto/Sha256.h"
#include "support/BodyGate.h"
#include "support/LoopbackServer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace parlane::testing {

class ServedModels {
public:
    ServedModels()
    {
        body.resize(200'000);
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>((i * 13) % 251);
        server.server().Get("/model.gguf", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/octet-stream");
        });
        server.server().Get("/held.gguf", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(body.size(), "application/octet-stream",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset == 0)
                                                  return sink.write(body.data(), body.size() / 2);
                                              return gate.waitForRelease() &&
                                                  sink.write(body.data() + offset, body.size() - offset);
                                          });
        });
        server.server().Get("/missing.gguf", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("gone", "text/plain");
        });
        server.start();
    }

    // The held body goes on before the server stops.
    ~ServedModels() { gate.set(false, true); }
    ServedModels(const ServedModels&) = delete;
    ServedModels& operator=(const ServedModels&) = delete;

    // A polish model the server has, named `name`; `held`: its second half held at the gate.
    nlohmann::json served(const std::string& id, const std::string& name, bool held = false)
    {
        auto model = manifestModel(id);
        model["displayName"] = name;
        model["sizeBytes"] = static_cast<std::int64_t>(body.size());
        model["downloadURL"] = server.url(held ? "/held.gguf" : "/model.gguf");
        platform::Sha256 hash;
        hash.update(body);
        model["sha256"] = platform::Sha256::hexString(hash.finish());
        return model;
    }

    // A polish model the server refuses.
    nlohmann::json refused(const std::string& id, const std::string& name)
    {
        auto model = manifestModel(id);
        model["displayName"] = name;
        model["downloadURL"] = server.url("/missing.gguf");
        return model;
    }

    std::string body;
    BodyGate gate;
    LoopbackServer server;
};

} // namespace parlane::testing
