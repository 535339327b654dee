/*
 * Samples a texture for a whole quad at once. Bind finds or reads the sampler and the image, the
 * coordinates of the lanes become points on a face, and Filter derives one level of detail from
 * the first three lanes and filters every lane with it. A flat image takes the same path as face
 * 0. Bindings stay in the unit, so a later change to the same state in memory goes unnoticed by
 * it.
 */
#include "sim/gpu/texture_unit.h"

#include "sim/services/faults.h"

#include <cmath>

using namespace hw;

namespace sim {
namespace {

using Direction = std::array<float, 3>;

// Coordinates from 0 to 1 across a face.
struct FacePoint {
    uint32_t uFace;
    float s;
    float t;
};

uint32_t MajorFace(const Direction& r)
{
    const auto uAxis =
        static_cast<uint32_t>(std::ranges::max_element(r, {}, [](float f) { return std::fabs(f); }) - r.begin());
    // Each axis has two faces, the positive one first: (0.2, -3, 1) has y as its major axis and
    // gives face 3. On a tie the earlier axis wins.
    return 2 * uAxis + (r[uAxis] < 0);
}

FacePoint ProjectOntoFace(const Direction& r, uint32_t uFace)
{
    const auto [x, y, z] = r;
    const float aafFaceAxes[6][2] = {{-z, -y}, {z, -y}, {x, z}, {x, -z}, {x, -y}, {-x, -y}};
    // Dividing by the major component gives -1 to 1 across the face, and the halves turn that into
    // 0 to 1. On face 0, (2, 1, 0) lands at s = 0.5 and t = 0.25. A direction that belongs to
    // another face can land outside that range.
    const float fScale = 0.5f / std::fabs(r[uFace / 2]);
    return {uFace, aafFaceAxes[uFace][0] * fScale + 0.5f, aafFaceAxes[uFace][1] * fScale + 0.5f};
}

uint32_t Wrap(int32_t i, uint32_t uSize, WrapMode eMode)
{
    const auto iSize = static_cast<int32_t>(uSize);
    switch (eMode) {
    // The remainder of a negative index is negative, so the size is added before the second one:
    // -1 in a size of 4 gives 3.
    case WrapMode::Repeat: return (i % iSize + iSize) % iSize;
    case WrapMode::MirroredRepeat: {
        // The pattern repeats every two sizes, and its second half runs backwards. With a size of
        // 4, index 5 gives 2 and index -1 gives 0.
        const uint32_t uFolded = Wrap(i, 2 * uSize, WrapMode::Repeat);
        return std::min(uFolded, 2 * uSize - 1 - uFolded);
    }
    case WrapMode::ClampToEdge:
    case WrapMode::ClampToBorder: return std::clamp(i, 0, iSize - 1);
    }
    ThrowFault("Unknown wrap mode %u", static_cast<uint32_t>(eMode));
}

// Lanes outside a primitive can bring any value, a NaN included.
float Bounded(float fTexels)
{
    constexpr float kLimit = 1 << 30;
    // The inner fmax turns a NaN into the lower limit. The limits leave room in an int32_t for the
    // neighbour at +1.
    return std::fmin(std::fmax(fTexels, -kLimit), kLimit);
}

Colour Mix(const Colour& a, const Colour& b, float t)
{
    Colour afMixed;
    for (size_t i = 0; i < afMixed.size(); ++i)
        afMixed[i] = a[i] + (b[i] - a[i]) * t;
    return afMixed;
}

class Filter {
public:
    Filter(const Image& image, uint64_t uSampler) : m_image(image), m_uSampler(uSampler) {}

    // From a quad's top left, top right and bottom left points.
    float LevelOfDetail(const FacePoint& sOrigin, const FacePoint& sRight, const FacePoint& sBelow) const
    {
        const auto Step = [&](const FacePoint& sTo) {
            return std::hypot((sTo.s - sOrigin.s) * Scale(m_image.Width(0)),
                              (sTo.t - sOrigin.t) * Scale(m_image.Height(0)));
        };
        // A step of 4 texels between pixels gives level 2 before the bias. The field is unsigned
        // and stores a bias of zero as kZeroLodBias, which is therefore subtracted.
        const float fLod = std::log2(std::fmax(Step(sRight), Step(sBelow))) + Lod(Sampler::LodBias) -
                           static_cast<float>(Sampler::kZeroLodBias) / Sampler::kLodOne;
        // Also settles the extremes: identical points give minus infinity, which becomes MinLod,
        // as does a NaN.
        return std::fmin(std::fmax(fLod, Lod(Sampler::MinLod)), Lod(Sampler::MaxLod));
    }

    Colour Sample(const FacePoint& sPoint, float fLod) const
    {
        const bool bMagLinear = Sampler::MagLinear.Test(m_uSampler);
        const bool bMinLinear = Sampler::MinLinear.Test(m_uSampler);
        const bool bMipmapped = Sampler::MaxLod.Get(m_uSampler) > Sampler::kMaxLodBaseLevel;

        // The later switch-over keeps a minified image from looking sharper than a magnified one.
        if (fLod <= (bMagLinear && !bMinLinear && bMipmapped ? 0.5f : 0.0f))
            return SampleLevel(sPoint, 0, bMagLinear);

        fLod = std::min(fLod, static_cast<float>(m_image.LevelCount() - 1));
        // Rounds to the nearest level, with halves going to the finer one: 1.5 gives 1 and 1.6
        // gives 2.
        if (!Sampler::MipLinear.Test(m_uSampler))
            return SampleLevel(sPoint, static_cast<uint32_t>(std::ceil(fLod + 0.5f)) - 1, bMinLinear);
        const auto uLevel = static_cast<uint32_t>(fLod);
        const float fFraction = fLod - static_cast<float>(uLevel);
        const Colour afFiner = SampleLevel(sPoint, uLevel, bMinLinear);
        // A fraction above 0 means that the level is not the last, because of the limit above, so
        // the next one exists.
        return fFraction > 0 ? Mix(afFiner, SampleLevel(sPoint, uLevel + 1, bMinLinear), fFraction) : afFiner;
    }

private:
    float Lod(auto field) const { return static_cast<float>(field.Get(m_uSampler)) / Sampler::kLodOne; }

    float Scale(uint32_t uSide) const
    {
        return Sampler::TexelCoordinates.Test(m_uSampler) ? 1.0f : static_cast<float>(uSide);
    }

    Colour SampleLevel(const FacePoint& sPoint, uint32_t uLevel, bool bLinear) const
    {
        const uint32_t uWidth = m_image.Width(uLevel), uHeight = m_image.Height(uLevel);
        // Texel centres lie at halves. Taking off 0.5 makes the fraction zero at a centre: 2.5
        // becomes 2, which is texel 2 alone.
        const float fCentre = bLinear ? 0.5f : 0.0f;
        const float u = Bounded(sPoint.s * Scale(uWidth) - fCentre), v = Bounded(sPoint.t * Scale(uHeight) - fCentre);
        const float fLeft = std::floor(u), fTop = std::floor(v);

        // A cube map is never filtered across the edge of a face.
        const auto Mode = [&](auto field) {
            return m_image.IsCube() ? WrapMode::ClampToEdge : field.template Get<WrapMode>(m_uSampler);
        };
        const auto Texel = [&](int32_t iRight, int32_t iDown) {
            // Each neighbour is wrapped by itself, so that under Repeat the one to the right of
            // the last column is column 0.
            return m_image.Fetch(sPoint.uFace, uLevel,
                                 Wrap(static_cast<int32_t>(fLeft) + iRight, uWidth, Mode(Sampler::WrapS)),
                                 Wrap(static_cast<int32_t>(fTop) + iDown, uHeight, Mode(Sampler::WrapT)));
        };
        if (!bLinear)
            return Texel(0, 0);
        return Mix(Mix(Texel(0, 0), Texel(1, 0), u - fLeft), Mix(Texel(0, 1), Texel(1, 1), u - fLeft), v - fTop);
    }

    const Image& m_image;
    uint64_t m_uSampler;
};

template <typename Words>
Words ReadTextureState(uint32_t uAddress)
{
    return ReadDevice<Words>(HeapBase(HeapId::TextureState) + (uint64_t{uAddress} << kTextureStateAddressShift));
}

} // namespace

const TextureUnit::Binding& TextureUnit::Bind(const shader::SampleRequest& sRequest)
{
    for (const Binding& sBinding : m_bindings) {
        if (sBinding.uSamplerAddress == sRequest.uSamplerAddress && sBinding.uImageAddress == sRequest.uImageAddress)
            return sBinding;
    }
    return m_bindings.emplace_back(Binding{sRequest.uSamplerAddress, sRequest.uImageAddress,
                                           ReadTextureState<SamplerWords>(sRequest.uSamplerAddress)[0],
                                           Image(ReadTextureState<ImageWords>(sRequest.uImageAddress))});
}

std::array<shader::Floats, 4> TextureUnit::Sample(const shader::SampleRequest& sRequest)
{
    const Binding& sBinding = Bind(sRequest);
    const bool bCube = sBinding.image.IsCube();
    if (bCube && sRequest.uDimension != static_cast<uint32_t>(CorvexSampleDimension::Cube))
        ThrowFault("A cube map is sampled as a flat image");

    const auto DirectionOf = [&](uint32_t uLane) {
        return Direction{sRequest.coordinate[0][uLane], sRequest.coordinate[1][uLane], sRequest.coordinate[2][uLane]};
    };
    // A lane's point on the face that another lane, or the same one, looks at.
    const auto PointOf = [&](uint32_t uLane, uint32_t uFaceLane) {
        const Direction r = DirectionOf(uLane);
        return bCube ? ProjectOntoFace(r, MajorFace(DirectionOf(uFaceLane))) : FacePoint{0, r[0], r[1]};
    };

    const Filter filter(sBinding.image, sBinding.uSampler);
    // All three points are projected onto the face of lane 0. Across the edge of a cube, points on
    // different faces would have unrelated coordinates, and their distance would mean nothing.
    const float fLod = filter.LevelOfDetail(PointOf(0, 0), PointOf(1, 0), PointOf(2, 0));
    std::array<shader::Floats, 4> aResult{};
    for (uint32_t uLane = 0; uLane < shader::kLanes; ++uLane) {
        // For its colour each lane uses the face that it looks at itself.
        const Colour afColour = filter.Sample(PointOf(uLane, uLane), fLod);
        for (size_t i = 0; i < aResult.size(); ++i)
            aResult[i][uLane] = afColour[i];
    }
    return aResult;
}

} // namespace sim
