// loopback_chat: a chat with itself over TCP on 127.0.0.1. The program
// listens on a port (StartListenNetWork), connects to it (ConnectNetWork) and
// picks up the accepted end (TakeNewConnection): "you" type on one end, and
// "echo", on the other, answers every line. Each line goes out as one framed
// message (NetWorkSend adds the 4-byte length) and comes in whole
// (ReceiveNetLine). Type letters, digits and spaces, Return sends, Backspace
// erases; Escape or closing the window ends it.
#include <QvLib.h>

#include <cctype>
#include <string>
#include <vector>

int main() {
    ChangeWindowMode(1);
    SetWindowTitle("Loopback chat");
    if (InitEngine() != 0) return -1;
    SetTargetScreen(-2);

    // The first free port of a few.
    int port = 18731;
    while (port < 18751 && StartListenNetWork(port) != 0) ++port;
    const IPv4Address loopback = {{127, 0, 0, 1}};
    const int you = port < 18751 ? ConnectNetWork(loopback, port) : -1;
    int echo = -1;  // the accepted end, once the listener has it

    // Keys to characters: scan codes run along the keyboard's rows.
    const char* rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const int rowStart[] = {0x02, 0x10, 0x1E, 0x2C};
    char keys[256] = {};
    char lastKeys[256] = {};

    std::vector<std::string> chat;
    std::string typing;
    const uint32_t white = MakeColor(255, 255, 255);
    const uint32_t cyan = MakeColor(110, 220, 255);
    const uint32_t green = MakeColor(140, 240, 140);
    const uint32_t panel = MakeColor(20, 30, 50);

    while (PumpMessages() == 0 && ClearScreen() == 0) {
        ReadKeyboardState(keys);
        if (keys[0x01]) break;  // Escape
        const bool shift = keys[0x2A] || keys[0x36];
        for (int row = 0; row < 4; ++row) {
            for (int i = 0; rows[row][i] != '\0'; ++i) {
                const int code = rowStart[row] + i;
                if (keys[code] && !lastKeys[code] && typing.size() < 60) {
                    typing += static_cast<char>(shift ? std::toupper(rows[row][i]) : rows[row][i]);
                }
            }
        }
        if (keys[0x39] && !lastKeys[0x39] && typing.size() < 60) typing += ' ';   // Space
        if (keys[0x0E] && !lastKeys[0x0E] && !typing.empty()) typing.pop_back();  // Backspace
        if (keys[0x1C] && !lastKeys[0x1C] && !typing.empty() && you != -1) {      // Return
            const std::string line = typing + "\n";
            NetWorkSend(you, line.c_str(), static_cast<int>(line.size()));
            typing.clear();
        }
        for (int i = 0; i < 256; ++i) lastKeys[i] = keys[i];

        // The listener's side: its new connection is the one that is not ours.
        if (echo == -1) {
            const int taken = TakeNewConnection();
            if (taken != -1 && taken != you) {
                echo = taken;
                const char hello[] = "hello, type something and press Return\n";
                NetWorkSend(echo, hello, sizeof hello - 1);
            }
        }

        // Whole lines that have arrived, on either end; echo answers each.
        char line[255];
        while (echo != -1 && ReceiveNetLine(echo, line) == 0) {
            chat.push_back(std::string("you:  ") + line);
            std::string answer = std::string("heard \"") + line + "\" (" + std::to_string(std::string(line).size()) +
                                 " bytes)\n";
            NetWorkSend(echo, answer.c_str(), static_cast<int>(answer.size()));
        }
        while (you != -1 && ReceiveNetLine(you, line) == 0) chat.push_back(std::string("echo: ") + line);

        if (you == -1) {
            DrawText(20, 20, "No connection: see Log.txt.", white, 0, 0);
        } else {
            DrawFormattedText(20, 16, white, "Chatting with itself over 127.0.0.1, port %d", port);
        }
        DrawRectangle(16, 44, 624, 400, panel, 1);
        const int first = chat.size() > 16 ? static_cast<int>(chat.size()) - 16 : 0;
        for (int i = first; i < static_cast<int>(chat.size()); ++i) {
            DrawText(28, 52 + (i - first) * 21, chat[i].c_str(), chat[i][0] == 'y' ? cyan : green, 0, 0);
        }
        DrawFormattedText(20, 420, white, "> %s_", typing.c_str());
        PresentScreen();
    }

    if (echo != -1) CloseNetWork(echo);
    if (you != -1) CloseNetWork(you);
    StopListenNetWork();
    EndEngine();
    return 0;
}
