/*
 * Samples a parametric surface on a regular grid, stores the result in a vertex and an index
 * buffer, and draws it through the fixed-function arrays. The surface functions supply position,
 * normal and texture coordinates for one point, and the constructor joins neighbouring points into
 * triangles. A GL context must be current whenever a mesh is made, drawn or destroyed.
 */
#include "examples/gles1_scene/mesh.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace {

constexpr float kTurn = 2 * std::numbers::pi_v<float>;

template <typename T>
GLuint Upload(GLenum target, const std::vector<T>& data)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
    return buffer;
}

// While a buffer is bound, GL reads the pointer arguments as byte offsets into it.
const void* BufferOffset(size_t offset)
{
    return reinterpret_cast<const void*>(offset);
}

std::array<float, 3> Direction(float longitude, float latitude)
{
    return {std::cos(longitude) * std::cos(latitude), std::sin(longitude) * std::cos(latitude), std::sin(latitude)};
}

} // namespace

// The latitude goes through a full turn around the tube. With u = 0, v = 0 gives the outer edge at
// x = 1.38, and v = 0.5 gives the inner edge at x = 0.62 with the normal pointing into the hole.
Vertex Torus(float u, float v)
{
    constexpr float kTubeRadius = 0.38f;
    const auto centre = Direction(u * kTurn, 0);
    const auto normal = Direction(u * kTurn, v * kTurn);
    return {{centre[0] + kTubeRadius * normal[0], centre[1] + kTubeRadius * normal[1], kTubeRadius * normal[2]},
            normal,
            {u, v}};
}

// Here v covers only half a turn, from the pole at -z to the pole at +z.
Vertex Sphere(float u, float v)
{
    const auto normal = Direction(u * kTurn, (v - 0.5f) * kTurn / 2);
    return {normal, normal, {u, v}};
}

Vertex Square(float u, float v)
{
    return {{2 * u - 1, 2 * v - 1, 0}, {0, 0, 1}, {u, v}};
}

Mesh::Mesh(Surface surface, int columns, int rows)
{
    std::vector<Vertex> vertices;
    std::vector<GLushort> indices;
    // Both loops include their end value, so a closed surface has separate vertices at u = 0 and u
    // = 1, each with its own texture coordinate.
    for (int row = 0; row <= rows; row++) {
        for (int column = 0; column <= columns; column++) {
            const int corner = static_cast<int>(vertices.size());
            vertices.push_back(surface(static_cast<float>(column) / static_cast<float>(columns),
                                       static_cast<float>(row) / static_cast<float>(rows)));
            if (row == rows || column == columns)
                continue;
            // A row holds columns + 1 vertices, so columns + 1 steps to the vertex above and
            // columns + 2 to its right neighbour. Both triangles run anticlockwise seen from
            // outside, as back-face culling requires. Indices have 16 bits, so a grid may have at
            // most 65536 vertices.
            for (const int step : {0, 1, columns + 2, 0, columns + 2, columns + 1})
                indices.push_back(static_cast<GLushort>(corner + step));
        }
    }
    m_vertexBuffer = Upload(GL_ARRAY_BUFFER, vertices);
    m_indexBuffer = Upload(GL_ELEMENT_ARRAY_BUFFER, indices);
    m_indexCount = static_cast<GLsizei>(indices.size());
}

Mesh::~Mesh()
{
    glDeleteBuffers(1, &m_vertexBuffer);
    glDeleteBuffers(1, &m_indexBuffer);
}

void Mesh::Draw() const
{
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), BufferOffset(offsetof(Vertex, position)));
    glNormalPointer(GL_FLOAT, sizeof(Vertex), BufferOffset(offsetof(Vertex, normal)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), BufferOffset(offsetof(Vertex, texCoord)));
    for (const GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY})
        glEnableClientState(array);
    glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_SHORT, nullptr);
}
