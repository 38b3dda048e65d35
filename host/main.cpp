// Entry point of the desktop companion.
int main() { return 0; }
