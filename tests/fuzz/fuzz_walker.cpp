// The record walker with every record callback over arbitrary bytes: conversion, progressive
// walks that resume while the document arrives, the transparency passes, a full walk, a
// graphics-pipe target that only reads, a tool walk, and the release hook before the
// buffer goes. The first input byte picks where the document is cut for the first walk.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "npdrawcb.h"
#include "npqel.h"
#include "symqel.h"

namespace {

PluginInstance* Instance() {
  static PluginInstance* p = static_cast<PluginInstance*>(calloc(1, sizeof(PluginInstance)));
  return p;
}

void Reset(PluginInstance* p) {
  memset(p, 0, sizeof *p);
  static char type[] = "application/x-quelmar";
  p->pluginType = type;
  p->Inline.This = p;
  p->multiPipe[1].This = p;
  p->multiPipe[1].pipe = 1;
  p->multiPipe[1].forked = 1;
  p->WndProp = &p->Inline;
  p->SceneCount = 1;
  p->RenderingActive = 1;
  p->RenderingOptimization = 1;
  p->SceneLight = p->HeadLight = 1;
  p->ChangeMaterial = p->ChangeMatrix = 1;
  for (auto& s : p->Scale.Object) s.value = 1.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  PluginInstance* p = Instance();
  if (!p) return 0;
  Reset(p);
  size_t docSize = size - 1;
  // An exact-size copy, so that reading one byte past the document is caught.
  char* doc = static_cast<char*>(malloc(docSize ? docSize : 1));
  if (!doc) return 0;
  memcpy(doc, data + 1, docSize);
  size_t cut = docSize * data[0] / 255;

  SceneBuffer& b = p->list[0];
  b.start = doc;
  b.allocated = int(docSize);
  b.size = int(cut);
  RenderQEL(&p->multiPipe[1], 0, 0);  // nothing converted yet: reads nothing
  RenderQEL(&p->Inline, 0, 0);
  b.size = int(docSize);
  ConvertSceneBuffer(&b);
  for (int mode = 0; mode <= 2; mode++) RenderQEL(&p->Inline, mode, 0);
  RenderQEL(&p->multiPipe[1], 0, 0);
  p->transferedAndExposed = 1;
  RenderQEL(&p->Inline, 0, 0);
  Redraw(&p->Inline);

  p->tool[0] = b;  // the same records as tool scene 1
  RenderQEL(&p->Inline, 1, 1);

  ReleaseSceneReferences(p, doc, docSize);
  p->tool[0] = SceneBuffer{};
  b = SceneBuffer{};
  free(doc);
  return 0;
}
