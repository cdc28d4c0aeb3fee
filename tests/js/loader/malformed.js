var x = 1;
---
this.ran = true;
