// A services mutex for records whose making reports one result for every lack of resources.
#pragma once

#include <new>

#include "common/services/log.h"
#include "common/services/mutex.h"

// Throws std::bad_alloc when the services cannot make a mutex.
class OCL_Mutex : public Mutex {
public:
    explicit OCL_Mutex(const char* pszFailureMessage = nullptr)
    {
        if (Create() == ZOLSRV_OK)
            return;
        if (pszFailureMessage)
            NJ_ERROR("%s", pszFailureMessage);
        throw std::bad_alloc();
    }
};
