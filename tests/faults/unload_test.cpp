#include "com/text.h"
#include "faults/usage.h"
#include "support/loadeddll.h"
#include "support/results.h"

#include <gmock/gmock.h>

namespace {

/// Loads the DLL, makes an object, and unloads it again.
///
/// Still open: in the 64-bit build, a call that throws inside the DLL, such as ReadImsi(nullptr), leaves two
/// semaphores of the thread library's mutexes behind at each unload.
void UseTheDll()
{
    CLoadedDll dll;
    EXPECT_TRUE(dll.Create<ISim>(CLSID_Sim, nullptr));
    EXPECT_TRUE(dll.Unload(kPatienceMs));
}

/// The simulated transport, which the DLL loads with its first stream and unloads with its last.
void UseTheTransport()
{
    const Com::CLibrary transport(LoadLibraryW((StageDirectory() + L"simulator\\cmn_vrd.dll").c_str()));
    EXPECT_TRUE(transport);
}

/// A host may load and unload the DLL as often as it likes, as COM does whenever DllCanUnloadNow allows it.
TEST(Unload, LeavesNoHandleOfTheThreadThatLoadedAndUnloaded)
{
    for (void (*const use)() : {&UseTheDll, &UseTheTransport}) {
        use();
        const std::vector<std::string> handles = DescribeHandles();
        for (int i = 0; i < 3; ++i)
            use();
        EXPECT_THAT(NewHandles(handles), testing::IsEmpty());
    }
}

} // namespace
