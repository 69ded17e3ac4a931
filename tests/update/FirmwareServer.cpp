/*
 * Runs a local HTTPS test server as a python3 child process and steers it through files in one
 * temporary directory. The constructor makes two throwaway authorities with openssl, signs a
 * localhost certificate with the first only, writes the initial control.json, starts the script
 * and reads the port it reports. Any failed step returns early, leaving port_ at 0 so that
 * started() is false. The setters rewrite control.json from control_, which is held in memory, and
 * received() reads back the script's log of one JSON object per line. The free functions build
 * firmware image texts with a marker, a checksum and repeatable filler bytes.
 */
#include "tests/update/FirmwareServer.h"

#include "update/ServerSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

FirmwareServer::FirmwareServer()
{
    if (!dir_.isValid())
        return;
    const QString d = dir_.path();
    QFile ext(d + "/server.ext");
    if (!ext.open(QIODevice::WriteOnly))
        return;
    // The server certificate is a leaf made for the name localhost only, which is why
    // hostByAddress, given as an IP address, does not match it.
    ext.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    ext.close();
    const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes"};
    for (const QString &ca : {QString("ca"), QString("other-ca")}) {
        if (!run("openssl", QStringList{"req", "-x509"} + ecKey
                                + QStringList{"-keyout", d + "/" + ca + ".key", "-out",
                                              d + "/" + ca + ".pem", "-days", "2", "-subj",
                                              "/CN=ctrltool test " + ca}))
            return;
    }
    if (!run("openssl", QStringList{"req"} + ecKey
                            + QStringList{"-keyout", d + "/server.key", "-out",
                                          d + "/server.csr", "-subj", "/CN=localhost"}))
        return;
    if (!run("openssl", {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
                         d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2",
                         "-extfile", d + "/server.ext"}))
        return;

    control_["mode"] = "reply";
    control_["status"] = 200;
    control_["replies"] = QJsonObject();
    writeControl();
    // Its error output stays visible: a server that fails to start says why.
    if (!process_.start("python3",
                        {FW_SERVER_SCRIPT, "--cert", path("server.pem"), "--key", path("server.key"),
                         "--control", path("control.json"), "--log", path("received.log"),
                         "--port-file", path("port")},
                        false))
        return;
    // Up to 200 tries, 50 ms apart while the file is missing, give the script about ten seconds to
    // write its port.
    for (int i = 0; i < 200 && port_ == 0; ++i) {
        QFile portFile(d + "/port");
        if (portFile.open(QIODevice::ReadOnly))
            port_ = portFile.readAll().trimmed().toInt();
        else
            QThread::msleep(50);
    }
}

FirmwareServer::~FirmwareServer() = default;

bool FirmwareServer::run(const QString &program, const QStringList &arguments)
{
    std::vector<std::string> words;
    for (const QString &argument : arguments)
        words.push_back(argument.toStdString());
    return ChildProcess::run(program.toStdString(), words, 30000);
}

std::string FirmwareServer::path(const std::string &name) const
{
    return (dir_.path() + "/" + QString::fromStdString(name)).toStdString();
}

std::string FirmwareServer::host() const { return "localhost:" + std::to_string(port_); }
std::string FirmwareServer::hostByAddress() const { return "127.0.0.1:" + std::to_string(port_); }

void FirmwareServer::writeControl()
{
    QFile f(dir_.path() + "/control.json.tmp");
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(control_).toJson());
    f.close();
    // The new content is written to a temporary file and then renamed, so the script never reads a
    // control.json that is only half written.
    QDir(dir_.path()).remove("control.json");
    QDir(dir_.path()).rename("control.json.tmp", "control.json");
}

void FirmwareServer::setReply(const std::string &request, const std::string &text)
{
    // Each request name gets its own reply file, and control.json maps the name to that file's
    // path; a second call for the same name overwrites both.
    const QString file = dir_.path() + "/reply-" + QString::fromStdString(request);
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.data(), static_cast<qint64>(text.size()));
    QJsonObject replies = control_["replies"].toObject();
    replies[QString::fromStdString(request)] = file;
    control_["replies"] = replies;
    writeControl();
}

void FirmwareServer::setStatus(int status)
{
    control_["status"] = status;
    writeControl();
}

void FirmwareServer::setStalling(bool stall)
{
    control_["mode"] = stall ? "stall" : "reply";
    writeControl();
}

void FirmwareServer::setTrickling(int bytesPerSecond)
{
    control_["mode"] = "trickle";
    control_["trickle_rate"] = bytesPerSecond;
    writeControl();
}

std::vector<FirmwareServer::Received> FirmwareServer::received() const
{
    std::vector<Received> out;
    QFile f(dir_.path() + "/received.log");
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        out.push_back({o["path"].toString().toStdString(),
                       o["content_type"].toString().toStdString(),
                       o["body"].toString().toStdString()});
    }
    return out;
}

void FirmwareServer::clearReceived() { QFile::remove(dir_.path() + "/received.log"); }

ServerSettingsScope::ServerSettingsScope(std::map<std::string, std::string> settings)
{
    setServerSettingsLookup([settings](const std::string &key) {
        const auto it = settings.find(key);
        return it == settings.end() ? std::string() : it->second;
    });
    // Failures in these tests must come quickly.
    StallLimits limits;
    limits.connectTimeoutSeconds = 3;
    limits.lowSpeedBytesPerSecond = 1;
    limits.lowSpeedSeconds = 2;
    setStallLimits(limits);
}

ServerSettingsScope::~ServerSettingsScope()
{
    // This resets to an empty lookup and default limits, not to what was set before, so when a
    // scope nested inside another ends, the outer scope's settings are gone too.
    setServerSettingsLookup({});
    setStallLimits(StallLimits{});
}

std::vector<unsigned char> placeholderMarker()
{
    // Written out independently of the program's own trailer code.
    std::vector<unsigned char> marker;
    // Each byte steps 0x1B from 0x5A modulo 256: byte 0 is 0x5A, byte 1 is 0x75, and byte 10 is
    // 0x168 mod 256 = 0x68.
    for (int j = 0; j < 16; ++j)
        marker.push_back(static_cast<unsigned char>((0x5A + 0x1B * j) % 256));
    return marker;
}

std::vector<unsigned char> imageWithTrailer(const std::vector<unsigned char> &firmware,
                                            const std::vector<unsigned char> &marker)
{
    std::vector<unsigned char> bytes = firmware;
    bytes.insert(bytes.end(), marker.begin(), marker.end());
    unsigned char checksum[16] = {};
    // Byte k of firmware plus marker is XORed into slot k mod 16, so the 16 checksum bytes cover
    // the marker too. With 8000 firmware bytes, the marker lands in slots 0 to 15 in order.
    for (std::size_t k = 0; k < bytes.size(); ++k)
        checksum[k % 16] ^= bytes[k];
    bytes.insert(bytes.end(), checksum, checksum + 16);
    return bytes;
}

std::string imageText(const std::vector<unsigned char> &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    // Each byte becomes two upper-case hex digits with one space between bytes, so n bytes give
    // 3n-1 characters and no bytes give an empty string: {0x0A, 0xFF} gives "0A FF".
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::vector<unsigned char> patternBytes(int count, int seed)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
    // A 32-bit xorshift with shifts 13, 17 and 5, whose start is offset by seed; each byte is the
    // top 8 bits of the next state. A given count and seed always give the same bytes, and a
    // shorter count gives a prefix of a longer one.
    unsigned x = 2463534242u + static_cast<unsigned>(seed);
    for (auto &b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}
