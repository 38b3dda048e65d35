// A program of ours that starts a pipe relay, for the test that the relay never outlives the
// program that started it: starts one for the pipe named by its argument in the tests' prefix,
// says "listening" once the relay's pipe waits for a client, and waits to be killed.
#include <unistd.h>

#include <iostream>

#include "tests/support/wine_programs.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto relays = test_support::TestRelays();
    auto relay = relays->Start(argv[1], test_support::TestWine(), {});
    auto listener = relay->Listener();
    auto instance = listener->CreateInstance();
    std::cout << "listening" << std::endl;
    for (;;) ::pause();
}
