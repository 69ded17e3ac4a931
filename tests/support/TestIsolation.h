#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// What a test program shares with nothing else running on the machine: the
// IDs of its simulated controllers (the locks between programs are named
// after them), and the one-copy guard of the window programs it starts.
// Another checkout's test run, or a developer's window, beside this one
// cannot disturb it.

// The k-th ID this test program owns (0 <= k < kOwnControllerIds). The
// in-process simulator describes its controllers with the first unless a
// test names another; a bench of n controllers takes the first n.
constexpr int kOwnControllerIds = 100;
std::string testControllerId(int k = 0);

// A ctrlsim.conf for a simulated program this test starts: `text`, with
// this program's first ID unless it names an ID itself.
QByteArray withTestControllerId(const QByteArray &text);

// Makes sure the ctrlsim.conf in `folder` gives this program's ID (writes
// one when there is none).
void giveTestControllerId(const QString &folder);

// For the test main's whole run: takes the IDs, and gives the process and
// every program it starts a private runtime and temporary folder, where the
// window programs keep their one-copy guard. At its end the lock and
// turnstile files made for the IDs are removed, and the folder with them.
class TestIsolation {
public:
    TestIsolation();
    ~TestIsolation();
    TestIsolation(const TestIsolation &) = delete;
    TestIsolation &operator=(const TestIsolation &) = delete;

private:
    std::string folder_;
};
