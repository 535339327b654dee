// Keeping images and their shadows in step across the levels of a command buffer. The commands of one level run side
// by side, so the copies that a level needs form levels of their own before it: first the copies back from shadows,
// then the copies into shadows, which read the bytes that the first ones write.
#include "opencl/commands/command_buffer.h"
#include "opencl/memory/shadow_image.h"

#include <algorithm>

namespace {

// Where the newest texels of an image lie, by the commands recorded so far.
enum class Newest { Bytes, Shadow, Both };

// There is one of these for each image that some launch uses through its shadow. Images that are
// used only through their bytes are not tracked.
struct Tracked {
    OCL_MemObject* psImage;
    Newest eNewest = Newest::Bytes;
    // Set at the first level that touches the image's bytes or its shadow; until then the starting
    // side is undecided.
    bool bSeen = false;
    bool bStartsInShadow = false;
};

struct Use {
    OCL_MemObject* psObject;
    bool bWrites;
};

// What the commands of one level do with memory.
struct LevelUses {
    std::vector<Use> asBytes;
    std::vector<Use> asShadows; // images that launches use through their shadows
};

// Has to run before the levels are moved into the planned list, since it reads their launches and
// transfers.
LevelUses GatherUses(const OCL_CommandBufferLevel& sLevel)
{
    LevelUses sUses;
    for (const auto* papsTransfers : {&sLevel.apsTransfers, &sLevel.apsCPUCommands}) {
        for (const OCL_RecordedTransferCommand* psTransfer : *papsTransfers) {
            // A command without a source, such as a fill, only writes.
            if (psTransfer->psSource)
                sUses.asBytes.push_back({psTransfer->psSource.Get(), false});
            sUses.asBytes.push_back({psTransfer->psDest.Get(), true});
        }
    }
    for (const OCL_RecordedLaunch* psLaunch : sLevel.apsLaunches) {
        const OCL_NDRangePayload& sLaunch = psLaunch->sPayload;
        for (size_t i = 0; i < sLaunch.asArgs.size(); ++i) {
            OCL_MemObject* psObject = sLaunch.asArgs[i].bNull ? nullptr : sLaunch.asArgs[i].psMemObject;
            if (!psObject)
                continue;
            // The side depends on the object: an image that has a shadow is used through it, and
            // everything else, including an image without one, through its bytes.
            const bool bShadowed = psObject->psImage && psObject->psImage->psShadow;
            (bShadowed ? sUses.asShadows : sUses.asBytes).push_back({psObject, OCL_LaunchMayWrite(sLaunch, i)});
        }
    }
    return sUses;
}

class Planner {
public:
    explicit Planner(OCL_ShadowPlan& sPlan) : m_sPlan(sPlan) {}

    // Has to see every level before the first Add. An image whose first launch comes in level 3
    // must already be known when level 1 writes its bytes.
    void Track(const LevelUses& sUses)
    {
        for (const Use& sUse : sUses.asShadows) {
            if (!Find(*sUse.psObject))
                m_asTracked.push_back({sUse.psObject});
        }
        for (const Use& sUse : sUses.asBytes) {
            const auto isIt = [&](const OCL_Ref<OCL_MemObject>& psUsed) { return psUsed == sUse.psObject; };
            if (std::ranges::none_of(m_sPlan.apsBytesUsed, isIt))
                m_sPlan.apsBytesUsed.emplace_back(sUse.psObject);
        }
    }

    // Appends the copy levels that the level needs, and then the level.
    void Add(OCL_CommandBufferLevel sLevel, const LevelUses& sUses, std::vector<OCL_CommandBufferLevel>& asLevels)
    {
        // Decides the starting side of images first used here, which the steps below rely on.
        Start(sUses);
        std::vector<OCL_MemObject*> apsFromShadow, apsToShadow;
        for (const Use& sUse : sUses.asBytes)
            BringBack(*sUse.psObject, nullptr, apsFromShadow);
        // The launch's own image is excepted, because its shadow may stay the newest. Another
        // image on the same bytes is copied back, so that this image's shadow can then be filled
        // from current bytes.
        for (const Use& sUse : sUses.asShadows)
            BringBack(*sUse.psObject, sUse.psObject, apsFromShadow);
        for (const Use& sUse : sUses.asShadows) {
            Tracked& sImage = *Find(*sUse.psObject);
            // An image that the launch only writes is filled as well, so the texels it leaves
            // alone keep their values.
            if (sImage.eNewest == Newest::Bytes) {
                apsToShadow.push_back(sImage.psImage);
                sImage.eNewest = Newest::Both;
            }
        }

        // Suppose level 1 writes an image in its shadow and level 2 copies from its bytes. The
        // state goes from Shadow to Both here, and the two levels become three: launch, copy back,
        // copy.
        AddCopyLevel(apsFromShadow, OCL_ShadowCopy::FromShadow, asLevels);
        AddCopyLevel(apsToShadow, OCL_ShadowCopy::ToShadow, asLevels);
        asLevels.push_back(std::move(sLevel));
        // Comes last, since the copies above must be chosen by the state before this level's own
        // writes.
        RecordWrites(sUses);
    }

    void Finish()
    {
        for (const Tracked& sImage : m_asTracked) {
            // Both counts as ending in the shadow, since the shadow is then up to date.
            m_sPlan.asImages.push_back(
                {OCL_Ref(sImage.psImage), sImage.bStartsInShadow, sImage.eNewest != Newest::Bytes});
        }
    }

private:
    // The pointer goes into a vector, so it is only good until Track adds another image.
    Tracked* Find(const OCL_MemObject& sImage)
    {
        const auto it = std::ranges::find(m_asTracked, &sImage, &Tracked::psImage);
        return it == m_asTracked.end() ? nullptr : &*it;
    }

    // Each tracked image on the object's bytes, except the one given.
    template <typename Function>
    void ForEachOn(const OCL_MemObject& sObject, const OCL_MemObject* psExcept, Function function)
    {
        for (Tracked& sImage : m_asTracked) {
            if (sImage.psImage != psExcept && OCL_SharesBytes(*sImage.psImage, sObject))
                function(sImage);
        }
    }

    // An image's first level decides the side that the execution begins with: the shadow when a launch is all that
    // uses the image's bytes there.
    void Start(const LevelUses& sUses)
    {
        for (Tracked& sImage : m_asTracked) {
            if (sImage.bSeen)
                continue;
            const auto onImage = [&](const Use& sUse) { return OCL_SharesBytes(*sUse.psObject, *sImage.psImage); };
            // True when no command here uses the image's bytes and no other image on those bytes
            // is used through a shadow. Then the execution can begin with the shadow and needs no
            // copy in front of its first level.
            const bool bOnlyItsShadow = std::ranges::none_of(sUses.asBytes, onImage) &&
                                        std::ranges::all_of(sUses.asShadows, [&](const Use& sUse) {
                                            return sUse.psObject == sImage.psImage || !onImage(sUse);
                                        });
            sImage.bSeen = std::ranges::any_of(sUses.asBytes, onImage) || std::ranges::any_of(sUses.asShadows, onImage);
            sImage.bStartsInShadow = sImage.bSeen && bOnlyItsShadow;
            sImage.eNewest = sImage.bStartsInShadow ? Newest::Shadow : Newest::Bytes;
        }
    }

    // Changing the state to Both as the image is collected also keeps it from being collected
    // twice when several uses of the level share its bytes.
    void BringBack(const OCL_MemObject& sObject, const OCL_MemObject* psExcept, std::vector<OCL_MemObject*>& apsImages)
    {
        ForEachOn(sObject, psExcept, [&](Tracked& sImage) {
            if (sImage.eNewest != Newest::Shadow)
                return;
            apsImages.push_back(sImage.psImage);
            sImage.eNewest = Newest::Both;
        });
    }

    void RecordWrites(const LevelUses& sUses)
    {
        for (const Use& sUse : sUses.asBytes) {
            // No image is excepted here: a write to the bytes makes the shadow of every tracked
            // image on them old.
            if (sUse.bWrites)
                ForEachOn(*sUse.psObject, nullptr, [](Tracked& sImage) { sImage.eNewest = Newest::Bytes; });
        }
        for (const Use& sUse : sUses.asShadows) {
            if (!sUse.bWrites)
                continue;
            // The other images are set to Bytes although the newest texels are still in this
            // shadow. Before any of them is used, BringBack finds this image at Shadow and copies
            // it back first.
            ForEachOn(*sUse.psObject, sUse.psObject, [](Tracked& sImage) { sImage.eNewest = Newest::Bytes; });
            Find(*sUse.psObject)->eNewest = Newest::Shadow;
        }
    }

    void AddCopyLevel(std::span<OCL_MemObject* const> apsImages, OCL_ShadowCopy eDirection,
                      std::vector<OCL_CommandBufferLevel>& asLevels)
    {
        if (apsImages.empty())
            return;
        OCL_CommandBufferLevel& sLevel = asLevels.emplace_back();
        for (OCL_MemObject* psImage : apsImages) {
            // Each mip level becomes a command of its own, so an image with 3 mip levels adds 3
            // commands, all in the same new level.
            for (uint32_t uLevel = 0; uLevel < psImage->psImage->uMipLevels; ++uLevel) {
                auto psCopy = std::make_unique<OCL_RecordedTransferCommand>(
                    OCL_CreateRecordedTransfer(OCL_GetShadowCopyRegion(*psImage, eDirection, uLevel)));
                (psCopy->UsesTransferQueue() ? sLevel.apsTransfers : sLevel.apsCPUCommands).push_back(psCopy.get());
                // The plan owns the copies and the levels only point to them, so the plan must not
                // be cleared while the levels are in use. Moving the pointer does not move the
                // command.
                m_sPlan.apsCopies.push_back(std::move(psCopy));
            }
        }
    }

    OCL_ShadowPlan& m_sPlan;
    std::vector<Tracked> m_asTracked;
};

} // namespace

void OCL_PlanShadowCopies(OCL_CommandBuffer& sBuffer, std::vector<OCL_CommandBufferLevel>& asLevels)
{
    // Clears what an earlier, failed attempt to finalise may have left.
    sBuffer.sShadowPlan = {};
    std::vector<LevelUses> asUses;
    for (const OCL_CommandBufferLevel& sLevel : asLevels)
        asUses.push_back(GatherUses(sLevel));

    Planner planner(sBuffer.sShadowPlan);
    for (const LevelUses& sUses : asUses)
        planner.Track(sUses);
    std::vector<OCL_CommandBufferLevel> asPlanned;
    for (size_t i = 0; i < asLevels.size(); ++i)
        planner.Add(std::move(asLevels[i]), asUses[i], asPlanned);
    planner.Finish();
    asLevels = std::move(asPlanned);
}
