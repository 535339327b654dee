// Indexed triangle meshes in buffer objects, made from parametric surfaces.
#pragma once

#include <GLES/gl.h>

#include <array>

struct Vertex {
    std::array<float, 3> position;
    std::array<float, 3> normal;
    std::array<float, 2> texCoord;
};

// Both parameters run from 0 to 1.
using Surface = Vertex (*)(float u, float v);

Vertex Torus(float u, float v);
Vertex Sphere(float u, float v);
Vertex Square(float u, float v);

class Mesh {
public:
    Mesh(Surface surface, int columns, int rows);
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh();

    void Draw() const;

private:
    GLuint m_vertexBuffer = 0;
    GLuint m_indexBuffer = 0;
    GLsizei m_indexCount = 0;
};
