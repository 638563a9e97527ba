{ TStringList }
procedure Show(L: TStrings);
var
  I: Integer;
  S: string;
begin
  S := IntToStr(L.Count) + ':';
  for I := 0 to L.Count - 1 do S := S + ' ' + L[I];
  Print(S);
end;

procedure Main;
var
  L, M: TStringList;
  T: string;
  I: Integer;
begin
  L := TStringList.Create;
  try
    I := L.Add('beta');
    L.Add('alpha');
    L.Add('gamma');
    Print(IntToStr(I) + ' ' + IntToStr(L.Add('delta')));
    Show(L);
    L.Insert(0, 'first');
    L.Insert(L.Count, 'last');
    L.Delete(2);
    Show(L);
    L.Strings[1] := 'BETA';
    L[2] := L[2] + '!';
    Show(L);
    Print(IntToStr(L.IndexOf('beta')) + ' ' + IntToStr(L.IndexOf('missing')) + ' ' + IntToStr(L.IndexOf('LAST')));
    T := L.Text;
    Print(IntToStr(Length(T)) + ' ' + BoolToStr(T[Length(T)] = #10, True));
    L.Text := 'one' + #13#10 + 'two' + #10 + #10 + 'four' + #13#10;
    Show(L);
    L.Clear;
    Print(IntToStr(L.Count));
    L.Add('b=2'); L.Add('a=1'); L.Add('c=3');
    Print(L.Values['a'] + L.Values['c'] + '[' + L.Values['x'] + '] ' + L.Names[0] + ' ' + IntToStr(L.IndexOfName('c')));
    L.Values['a'] := '10';
    L.Values['d'] := '4';
    Show(L);
    L.Sort;
    Show(L);
    M := TStringList.Create;
    M.Sorted := True;
    M.Add('pear'); M.Add('apple'); M.Add('fig');
    Show(M);
    L.AddStrings(M);
    Print(IntToStr(L.Count));
    M.Free;
    try
      T := L[99];
    except
      on E: Exception do Print('index error ' + E.ClassName);
    end;
  finally
    L.Free;
  end;
end;
