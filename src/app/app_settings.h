#pragma once

#include <QSettings>

#include <memory>

// The program's one settings store. Its names differ from the application
// object's ("Zoz-Ozi Divodu"), so a default-constructed QSettings would open
// a different store: every access goes through here.
namespace AppSettings {

inline constexpr char Organization[] = "Holvane";
inline constexpr char Application[] = "ZozOziDivodu";

// A store object for one operation, in the platform's native format and the
// user's scope. Objects of one process see each other's writes at once.
std::unique_ptr<QSettings> open();

} // namespace AppSettings
