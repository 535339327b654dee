// What a compiled kernel and the runner expect of each other. The built-in functions, which are OpenCL C, read this
// file too, so it is plain C.
#pragma once

// A kernel's hardware code is this header and then a shared object.
struct KernelCodeHeader {
    unsigned uMagic;
    unsigned uObjectSize;
    unsigned bUsesBarrier;
    unsigned uPrivateBytes; // that each work-item takes on its stack
};

enum { kKernelCodeMagic = 0x4C4E524B };

// Sub-groups are runs of this many work-items in the order of their linear local ids; the last may be shorter. A
// work-item lets the others of its work-group run after every so many atomics, in case it waits for one of them.
enum { kSubGroupSize = 128, kAtomicsPerTurn = 64 };

// The object exports the environment, a function that unpacks the arguments once for a launch, and one that runs a
// work-item.
#define KERNEL_ENVIRONMENT_SYMBOL "cvx_environment"
#define KERNEL_SETUP_SYMBOL "cvx_setup"
#define KERNEL_ITEM_SYMBOL "cvx_item"

// Every kernel's shared registers begin with these; the last three are there only for a kernel that prints.
enum KernelRegister {
    kRegisterDimensions = 0,
    kRegisterGlobalSize = 1,
    kRegisterLocalSize = 4,
    kRegisterGlobalOffset = 7,
    kRegisterGroupCount = 10,
    kRegisterPrintfAddress = 13,
    kRegisterPrintfSize = 15,
};

// Inside a kernel an image is a pointer to its run of shared registers, and a sampler the value of its register.
struct ImageRegisters {
    unsigned uStateAddress;
    unsigned uDataType;
    unsigned uChannelOrder;
    unsigned uArraySize;
    unsigned uMipLevels;
};

enum { kNoSampler = 0x7FFFFFFF };

// How a read chooses the level of a mipmapped image: the first level, at the given level of detail, or at the level of
// detail of the coordinates' gradients.
enum LevelOfDetail { kFirstLevel = 0, kExplicitLod = 1, kGradients = 2 };

struct ImageAccess {
    struct ImageRegisters sImage;
    unsigned uSamplerAddress; // like the image's state address in units of 16 bytes, or kNoSampler
    unsigned bInteger;        // whether the texel's lanes are integers or floats
    unsigned uDimensions;
    unsigned uLayer;
    float afCoord[3];
    unsigned auTexel[4];
    unsigned eLevelOfDetail;
    float fLod;
    float afGradientX[3]; // of the coordinates, in their own units
    float afGradientY[3];
};

struct KernelEnvironment {
    const unsigned* puShared;
    unsigned auLocalId[3];
    unsigned auGroupId[3];
    unsigned auGroupSize[3];
    // Numbers the turns in which the running work-item's work-group and its sub-group run to their next barriers;
    // numbers are not reused while the code is loaded.
    unsigned uGroupTurn;
    unsigned uSubGroupTurn;
    unsigned uAtomics; // that the running work-item has used since it last let the others run
    void* (*pfnTranslate)(unsigned long uDeviceAddress);
    void* (*pfnLocalMemory)(unsigned uBytes);
    void (*pfnBarrier)(void);
    void (*pfnSubGroupBarrier)(void);
    void (*pfnYield)(void); // lets the other work-items of the group run before the caller goes on
    void (*pfnReadImage)(struct ImageAccess* psAccess);
    void (*pfnWriteImage)(struct ImageAccess* psAccess);
    unsigned (*pfnImageSize)(unsigned uStateAddress, unsigned uAxis);
    const void* pvStackTop; // the private memory of the running work-item lies on its stack, below this
};
