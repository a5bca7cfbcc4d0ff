#pragma once

#include <QString>

namespace marrowvane {

// A name as a message or an error quotes it: whole while it is short, else its start
// and its end around an ellipsis. The message bar shows a few lines at most; a name
// cut here leaves room for the words after it (the outcome: "locked", "deleted").
inline constexpr qsizetype kMostNameInMessage = 60;
QString nameInMessage(const QString& name, qsizetype most = kMostNameInMessage);

}  // namespace marrowvane
