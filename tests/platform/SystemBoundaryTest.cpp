// The operating system is reached through platform/ only: no product source outside it (the
// simulators, tests, benchmarks and fuzz targets aside) includes a system header or calls a
// system function itself. A port to another system then opens platform/ and nothing else.
//
// System headers are the POSIX, Linux, systemd and Windows ones; the C++ standard library (also
// its C headers such as <cstdio>, <cerrno>, <csignal>) and Qt are portable and do not count.
// System calls are the functions of those headers, written as a global call ("::open(") or, for
// names no class of ours uses, plainly ("flock(").
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Headers of the operating system: a name, or a folder of them ending in '/'.
const QStringList kSystemHeaders = {
    "unistd.h", "fcntl.h", "poll.h", "termios.h", "termio.h", "signal.h", "dirent.h", "pwd.h", "grp.h",
    "dlfcn.h", "pthread.h", "sched.h", "semaphore.h", "netdb.h", "pty.h", "utmp.h", "spawn.h", "syslog.h",
    "glob.h", "fnmatch.h", "ifaddrs.h", "libgen.h", "mqueue.h", "aio.h", "sys/", "netinet/", "arpa/",
    "net/", "linux/", "asm/", "systemd/", "windows.h", "winsock2.h", "ws2tcpip.h", "io.h", "conio.h",
};

// System functions whose names our classes use too (open, close, read...): only the global form
// "::name(" counts.
const QStringList kGlobalOnlyCalls = {
    "open", "openat", "close", "read", "write", "stat", "lstat", "access", "unlink", "rename", "socket", "bind",
    "listen", "accept", "connect", "send", "recv", "shutdown", "select", "dup", "dup2", "pipe", "fork",
    "truncate", "link", "symlink", "mkdir", "rmdir", "chmod", "kill", "signal", "raise", "sleep", "usleep",
};

// System functions no class of ours is named after: counted however they are called.
const QStringList kAnyFormCalls = {
    "pread", "pwrite", "fsync", "fdatasync", "ftruncate", "fstat", "fstatat", "faccessat", "pathconf",
    "fpathconf", "flock", "fcntl", "lockf", "ioctl", "poll", "ppoll", "epoll_wait", "eventfd", "isatty",
    "getpid", "getppid", "getuid", "geteuid", "sigaction", "sigprocmask", "madvise", "mmap", "munmap", "mlock",
    "accept4", "setsockopt", "getsockopt", "getaddrinfo", "freeaddrinfo", "getnameinfo", "gai_strerror",
    "tcgetattr", "tcsetattr", "tcflush", "cfsetispeed", "cfsetospeed", "openpty", "nanosleep", "sysconf",
    "opendir", "readdir", "realpath", "waitpid", "execvp", "execv", "pthread_[a-z_]+", "sched_[a-z_]+",
    "sd_[a-z_]+", "CreateFile[AW]?", "LockFileEx", "FlushFileBuffers", "DeviceIoControl",
};

// Folders of the tree that are not product code.
const QStringList kOutside = {"platform", "tools", "tests", "bench", "fuzz", "cmake", "scripts"};

struct Finding {
    QString where; // "file:line"
    QString what;
};

// The text with comments and the insides of string and character literals blanked, lines kept.
QString CodeOnly(const QString &text)
{
    QString code = text;
    enum { Code, Line, Block, String, Char } state = Code;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        const QChar next = i + 1 < code.size() ? code[i + 1] : QChar();
        switch (state) {
        case Code:
            if (c == '/' && next == '/')
                state = Line;
            else if (c == '/' && next == '*')
                state = Block;
            else if (c == '"')
                state = String;
            else if (c == '\'')
                state = Char;
            if (state == Line || state == Block)
                code[i] = ' ';
            break;
        case Line:
            if (c == '\n')
                state = Code;
            else
                code[i] = ' ';
            break;
        case Block:
            if (c == '*' && next == '/') {
                code[i] = code[i + 1] = ' ';
                ++i;
                state = Code;
            } else if (c != '\n') {
                code[i] = ' ';
            }
            break;
        case String:
        case Char:
            if (c == '\\') {
                code[i] = ' ';
                if (i + 1 < code.size() && code[i + 1] != '\n')
                    code[++i] = ' ';
            } else if ((state == String && c == '"') || (state == Char && c == '\'')) {
                state = Code;
            } else if (c != '\n') {
                code[i] = ' ';
            }
            break;
        }
    }
    return code;
}

// Every use of the system in one source text: includes of system headers and system calls.
QList<Finding> SystemUses(const QString &name, const QString &text)
{
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*<([^>]+)>)"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression call(
        QStringLiteral(R"((?:(?<![\w:.>])::(%1)|(?<![\w:.>])(%2))\s*\()")
            .arg(kGlobalOnlyCalls.join('|') + '|' + kAnyFormCalls.join('|'), kAnyFormCalls.join('|')));
    const auto lineOf = [&](qsizetype at) { return QStringLiteral("%1:%2").arg(name).arg(text.left(at).count('\n') + 1); };
    QList<Finding> found;
    for (auto it = include.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const QString header = match.captured(1).trimmed();
        const bool system = std::any_of(kSystemHeaders.begin(), kSystemHeaders.end(), [&](const QString &h) {
            return h.endsWith('/') ? header.startsWith(h) : header == h;
        });
        if (system)
            found.append({lineOf(match.capturedStart()), QStringLiteral("#include <%1>").arg(header)});
    }
    const QString code = CodeOnly(text);
    for (auto it = call.globalMatch(code); it.hasNext();) {
        const auto match = it.next();
        found.append({lineOf(match.capturedStart()), match.captured(0).remove(' ')});
    }
    return found;
}

QList<Finding> SystemUsesInProduct(const QString &root)
{
    QList<Finding> found;
    const QDir top(root);
    for (const QString &folder : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (kOutside.contains(folder) || folder.startsWith(QLatin1String("build")))
            continue;
        QDirIterator it(top.filePath(folder), {"*.cpp", "*.h", "*.hpp", "*.cc", "*.cxx"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            found += SystemUses(top.relativeFilePath(file.fileName()), QString::fromUtf8(file.readAll()));
        }
    }
    return found;
}

TEST(SystemBoundaryTest, NoProductSourceOutsidePlatformUsesTheSystem)
{
    const QList<Finding> found = SystemUsesInProduct(QStringLiteral(LASER_SOURCE_DIR));
    QString list;
    for (const Finding &f : found)
        list += QStringLiteral("\n  %1: %2").arg(f.where, f.what);
    EXPECT_TRUE(found.isEmpty()) << "system use outside platform/ (move it behind a platform unit):"
                                 << list.toStdString();
    // The walk reached the product's sources at all.
    EXPECT_TRUE(QFile::exists(QStringLiteral(LASER_SOURCE_DIR "/scanner/SerialPort.cpp")));
}

TEST(SystemBoundaryTest, TellsSystemUseFromPortableCode)
{
    struct Case {
        const char *source;
        const char *found; // what is reported, or nullptr for nothing
        int line = 1;
    };
    const Case cases[] = {
        {"#include <unistd.h>\n", "#include <unistd.h>"},
        {"  #  include <sys/stat.h>\n", "#include <sys/stat.h>"},
        {"#include <systemd/sd-daemon.h>\n", "#include <systemd/sd-daemon.h>"},
        {"#include <netinet/in.h>\n", "#include <netinet/in.h>"},
        {"#include <cstdio>\n#include <csignal>\n#include <QFile>\n#include \"poll.h\"\n", nullptr},
        {"int fd = ::open(name, 0);\n", "::open("},
        {"if (flock(fd, 2) != 0) {}\n", "flock("},
        {"return ::poll(&p, 1, 0);\n", "::poll("},
        {"madvise(p, n, 14);\n", "madvise("},
        {"pthread_setschedparam(t, 1, &p);\n", "pthread_setschedparam("},
        {"#include <QFile>\n\nconst auto pid = ::getpid();\n", "::getpid(", 3},
        {"file.open(QIODevice::ReadOnly); port->close(); QObject::connect(a, b); std::rename(a, b);\n", nullptr},
        {"// ::fsync(fd) is done by the platform unit\n/* flock( */ const char *s = \"::open(\";\n", nullptr},
        {"bool PollAll(); int repoll(int); x.isatty();\n", nullptr},
    };
    for (const Case &c : cases) {
        const QList<Finding> found = SystemUses(QStringLiteral("x.cpp"), QString::fromLatin1(c.source));
        if (!c.found) {
            EXPECT_TRUE(found.isEmpty()) << c.source << " -> " << (found.isEmpty() ? "" : found[0].what.toStdString());
            continue;
        }
        ASSERT_EQ(found.size(), 1) << c.source;
        EXPECT_EQ(found[0].what.toStdString(), c.found) << c.source;
        EXPECT_EQ(found[0].where, QStringLiteral("x.cpp:%1").arg(c.line)) << c.source;
    }
}

} // namespace
