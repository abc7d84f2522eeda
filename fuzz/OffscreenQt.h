#pragma once

// The GUI application that rendering needs, made once per fuzzing process on the offscreen
// platform (unless the environment names another).
#include <QGuiApplication>

#include <cstdlib>

inline void startQt() {
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}
