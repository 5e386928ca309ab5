#include "com/handle.h"

#include <gmock/gmock.h>

int main(int argumentCount, char** arguments)
{
    const Com::CApartment apartment;
    testing::InitGoogleMock(&argumentCount, arguments);
    return RUN_ALL_TESTS();
}
