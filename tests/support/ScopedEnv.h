#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets an environment variable for the scope (a null value leaves it unset)
// and unsets it at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name) {
        if (!value.isNull())
            qputenv(name, value);
    }
    ~ScopedEnv() { qunsetenv(m_name); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
};
