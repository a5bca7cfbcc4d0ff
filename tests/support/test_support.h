#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

namespace marrowvane::test {

// Points HOME and the XDG folders at a fresh temporary folder, so no test touches
// a real user's files.
void UsePrivateHome();
void RemovePrivateHome();
QString PrivateHome();

// Runs the event loop until |done| holds or |timeout| passes; returns |done|().
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the event loop for |duration|.
void RunFor(std::chrono::milliseconds duration);

}  // namespace marrowvane::test
