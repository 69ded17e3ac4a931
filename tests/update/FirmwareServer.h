#pragma once

#include "tests/support/ChildProcess.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

// A firmware server on 127.0.0.1 for the tests, speaking HTTPS with a
// certificate from an authority made when the server starts. It records
// every request and answers from files the test writes.
class FirmwareServer {
public:
    FirmwareServer();
    ~FirmwareServer();
    bool started() const { return port_ > 0; }

    // "localhost:port": the name the server's certificate is made for.
    std::string host() const;
    // The same server reached by an address its certificate does not name.
    std::string hostByAddress() const;
    std::string caFile() const { return path("ca.pem"); }
    // An authority that signed nothing this server presents.
    std::string otherCaFile() const { return path("other-ca.pem"); }

    void setReply(const std::string &request, const std::string &text);
    void setStatus(int status);
    void setStalling(bool stall);
    // Replies at this many bytes a second; setStalling(false) ends it.
    void setTrickling(int bytesPerSecond);

    struct Received {
        std::string path;
        std::string contentType;
        std::string body;
    };
    std::vector<Received> received() const;
    void clearReceived();

    std::string path(const std::string &name) const;

private:
    void writeControl();
    bool run(const QString &program, const QStringList &arguments);

    QTemporaryDir dir_;
    ChildProcess process_;
    int port_ = 0;
    QJsonObject control_;
};

// Points the firmware server client at `server` (or wherever `settings`
// say) for the lifetime of the object, and restores the settings file
// afterwards.
class ServerSettingsScope {
public:
    explicit ServerSettingsScope(std::map<std::string, std::string> settings);
    ~ServerSettingsScope();
};

// The marker a site without FW_IMAGE_MARKER expects.
std::vector<unsigned char> placeholderMarker();

// An image text as the server sends it: each byte as two upper-case hex
// digits, single spaces between, marker and checksum appended.
std::vector<unsigned char> imageWithTrailer(const std::vector<unsigned char> &firmware,
                                            const std::vector<unsigned char> &marker =
                                                placeholderMarker());
std::string imageText(const std::vector<unsigned char> &bytes);
std::vector<unsigned char> patternBytes(int count, int seed = 0);
