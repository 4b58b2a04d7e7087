// What `tovrix` was asked on its command line: to run, to print its usage or version, or to have
// the running instance do one of its commands.
#pragma once

#include <QString>
#include <optional>

// The commands other programs can ask of the running instance; each is a method of its bus
// object and a flag of the command line.
enum class RemoteCommand { Desktop, Window, Area, Hot, Record, Stop, Settings, Show, Quit };

struct RemoteCommandName {
    RemoteCommand command;
    const char* flag;    // "--desktop"
    const char* method;  // "Desktop", the bus method
    const char* what;    // its line in the usage
};
// Every command, in the order the usage lists them.
extern const RemoteCommandName kRemoteCommands[9];
const RemoteCommandName& NameOf(RemoteCommand command);

// Given to the program by the bus's service file: the bus started it for a caller.
inline constexpr char kBusActivatedFlag[] = "--bus-activated";

struct CommandLine {
    enum class Kind { Run, Help, Version, Command, Bad };
    Kind kind = Kind::Run;
    std::optional<RemoteCommand> command;  // with Kind::Command
    bool busActivated = false;
    QString error;  // with Kind::Bad: what was wrong, for stderr
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage, as --help prints it and as bad input is answered with.
QString UsageText();
// "tovrix 0.1", as --version prints it.
QString VersionText();
