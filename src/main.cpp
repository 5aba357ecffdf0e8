// Start-up order and dispatch; written next.
int main() { return 0; }
