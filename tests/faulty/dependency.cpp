// The DLL that missing_dependency.cpp imports from.
extern "C" __declspec(dllexport) int AtsTestDependency() {
    return 1;
}
