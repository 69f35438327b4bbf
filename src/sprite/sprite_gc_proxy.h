// Sprite_GCProxy: the collectable object (kind 7) through which a sprite keeps its nine-slice
// object alive. While a sprite has a nine-slice object it has a proxy in the global container,
// and a proxy the collector marks marks its sprite's nine-slice object. When the sprite lets go
// (a null nine-slice, or the sprite freed) the proxy forgets the sprite and leaves the container;
// the collector then frees it, and the nine-slice object once nothing else reaches it.
#pragma once

#include <cstdint>

#include "value/object.h"

class CSprite;
struct GCDeferredFrees;

class Sprite_GCProxy : public QBObjectBase {
 public:
  // Registered in the object table (object kind 7), serving 'sprite'.
  explicit Sprite_GCProxy(CSprite* sprite);
  ~Sprite_GCProxy() override;

  // Base marking; a newly marked proxy marks its sprite's nine-slice object.
  bool MarkForGC(uint32_t* markBits, int32_t bitCount) override;
  // Clears weak references, frees the variables, deletes.
  void FreeInternal(bool keepSmallMap) override;
  // Collector thread: frees the variables into the batch and deletes the proxy.
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;

  CSprite* sprite;  // null once the sprite has let go of the proxy
};
