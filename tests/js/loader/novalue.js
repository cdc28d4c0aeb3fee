var v;
return v;
---
